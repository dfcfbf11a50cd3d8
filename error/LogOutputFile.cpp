/*
 * Writes entries to a single file as whole lines.
 */
#include "error/LogOutputFile.h"

#include "error/LogEntry.h"

namespace trel {

cls<LogOutputFile> LogOutputFile::kmv_class{"trel::LogOutputFile"};

LogOutputFile::LogOutputFile(const std::string& path) { _file.open_truncating(path); }

LogOutputFile::~LogOutputFile()
{
    const std::lock_guard lock(_mutex);
    _file.close();
}

void LogOutputFile::output(const LogEntry& entry)
{
    // Rendered before locking, so threads wait for each other's writes but not for the formatting.
    const std::string line = entry.to_string() + '\n';
    const std::lock_guard lock(_mutex);
    _file.write(line);
}

} // namespace trel
