#pragma once
// Log lines in one file, opened for writing and truncated at construction.
// One mutex per output covers each whole line.

#include <mutex>
#include <string>

#include "error/LogOutput.h"
#include "error/log_file.h"

namespace trel {

class LogOutputFile : public LogOutput {
public:
    static cls<LogOutputFile> kmv_class; // "trel::LogOutputFile"
    static void kmv_class_init(cls<LogOutputFile>&) {}

    // No file: lines written to it are lost.
    LogOutputFile() = default;
    // A file that cannot be opened loses the lines written to it, unreported.
    explicit LogOutputFile(const std::string& path);
    ~LogOutputFile() override;

    void output(const LogEntry& entry) override;

private:
    std::mutex _mutex;
    log_file _file;
};

} // namespace trel
