#pragma once
// Where log entries go. Each output writes an entry as one line followed by
// a line feed and flushes it at once, so the log is complete up to the last
// line when the process dies.

#include "rfx/descriptors/cls.h"

namespace trel {

class LogEntry;

class LogOutput {
public:
    static cls<LogOutput> kmv_class; // "trel::LogOutput"
    static void kmv_class_init(cls<LogOutput>&) {}

    LogOutput() = default;
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;
    virtual ~LogOutput();

    // Writes the entry's line; the base writes nothing.
    virtual void output(const LogEntry& entry);
};

} // namespace trel
