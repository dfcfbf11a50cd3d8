#pragma once
// Log lines in a series of files in one directory, each named by the prefix,
// the local time it was opened ("%Y%m%d-%H%M%S") and the suffix, such as
// trel.20220425-215504.log. A new file is started after a number of lines or
// of milliseconds, whichever comes first. The milliseconds are elapsed time,
// not processor time, so that a mostly idle server still starts its files
// on time.
//
// The line test counts the lines before the current one: with a limit of N
// the first file receives N + 1 lines and every later one N + 2 (the line
// that started it and N + 1 more). The time test runs only when the line
// test did not start a new file.
//
// A file is never opened over an existing one, whose lines would be lost:
// when the name is taken (a second file within the same second, or a file
// left by an earlier run) the output adds ".1", ".2", ... before the suffix,
// as in trel.20220425-215504.1.log.
//
// One mutex covers each whole line: the limit tests, a new file and the
// write. A file that cannot be opened loses the lines written to it,
// unreported; the next new file tries again.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "error/LogOutput.h"
#include "error/log_file.h"
#include "platform/directory.h"

namespace trel {

class RollingLogOutputFile : public LogOutput {
public:
    static cls<RollingLogOutputFile> kmv_class; // "trel::RollingLogOutputFile"
    static void kmv_class_init(cls<RollingLogOutputFile>&) {}

    // The clocks the output reads: calendar time names the files, the
    // steady clock measures the time limit. Tests give their own.
    struct clocks {
        std::function<std::time_t()> calendar;
        std::function<std::chrono::steady_clock::time_point()> elapsed;

        static clocks system();
    };

    // No directory, no file, no limits: it never starts a file by itself.
    RollingLogOutputFile();
    // Opens the first file at once. A negative limit means none (-1 by
    // convention); max_ms is in milliseconds.
    RollingLogOutputFile(const directory& dir, const std::string& prefix, int max_lines, int max_ms,
                         const std::string& suffix, clocks time = clocks::system());
    ~RollingLogOutputFile() override;

    void output(const LogEntry& entry) override;

    // Closes the current file and opens the next.
    void roll();

private:
    void roll_locked();

    const directory _dir;
    const std::string _prefix;
    const std::int64_t _max_lines = -1;
    const std::int64_t _max_ms = -1;
    const std::string _suffix;
    const clocks _clocks;

    std::mutex _mutex;
    log_file _file;
    std::chrono::steady_clock::time_point _deadline;
    std::int64_t _lines = 0;
    // The time text of the last file and the number of names it has used,
    // so that the next file in the same second starts its search there.
    std::string _last_stamp;
    unsigned _last_count = 0;
};

} // namespace trel
