/*
 * Renders an entry and writes it to standard output.
 */
#include "error/LogOutputStdOut.h"

#include <cstdio>
#include <string>

#include "error/LogEntry.h"

namespace trel {

cls<LogOutputStdOut> LogOutputStdOut::kmv_class{"trel::LogOutputStdOut"};

LogOutputStdOut::~LogOutputStdOut() = default;

void LogOutputStdOut::output(const LogEntry& entry)
{
    const std::string line = entry.to_string() + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Needed when stdout is a pipe or file, which is normally fully buffered.
    std::fflush(stdout);
}

} // namespace trel
