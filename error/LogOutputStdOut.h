#pragma once
// Log lines on the process's standard output. It takes no lock of its own;
// each line goes out in one write of the C stream, which keeps lines of
// different threads whole.

#include "error/LogOutput.h"

namespace trel {

class LogOutputStdOut : public LogOutput {
public:
    static cls<LogOutputStdOut> kmv_class; // "trel::LogOutputStdOut"
    static void kmv_class_init(cls<LogOutputStdOut>&) {}

    LogOutputStdOut() = default;
    ~LogOutputStdOut() override;

    void output(const LogEntry& entry) override;
};

} // namespace trel
