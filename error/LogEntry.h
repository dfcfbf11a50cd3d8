#pragma once
// One reported message: the time it was made, the text, and the category it
// was logged to. Entries are short-lived values on the stack of the code
// that logs; they are not deleted through the base.

#include <string>
#include <string_view>

#include "error/TimeStamp.h"

namespace trel {

class Log;

class LogEntry {
public:
    // Stamped with the current time; no category yet.
    explicit LogEntry(const std::string& message) : _message(message) {}

    const std::string& message() const { return _message; }
    const TimeStamp& timestamp() const { return _timestamp; }
    // Null until the entry is logged.
    const Log* log() const { return _log; }
    void set_log(const Log* log) const { _log = log; }

    // The line: category name, "|", time stamp in seconds, "|", message;
    // empty for an entry that was never logged. Control characters and
    // backslashes in texts are escaped, so no text can end a line early or
    // pass for another entry.
    virtual std::string to_string() const;

    // s with "\\" for a backslash, "\n", "\r" and "\t" for those characters
    // and "\xhh" for every other control character; all else unchanged.
    static std::string escaped(std::string_view s);

protected:
    // "name|seconds|": the start of every line.
    std::string line_head() const;

private:
    TimeStamp _timestamp = TimeStamp::now();
    std::string _message;
    mutable const Log* _log = nullptr;
};

} // namespace trel
