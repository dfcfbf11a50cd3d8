#pragma once
// One reported message: the time it was made, the text, and the category it
// was logged to. Entries are short-lived values on the stack of the code
// that logs; they are not deleted through the base.

#include <cstddef>
#include <string>
#include <string_view>

#include "error/TimeStamp.h"

namespace trel {

class Log;

class LogEntry {
public:
    // The longest message an entry keeps, in bytes. Messages quote what
    // clients sent (query values, names, patterns); a longer one is cut and
    // says how much was left out, so no client can grow the log by more
    // than this per line.
    static constexpr std::size_t max_message = 2048;
    // The longest outside value a message quotes, in bytes (see quoted()).
    static constexpr std::size_t max_value = 200;

    // Stamped with the current time; no category yet. The message is cut to
    // max_message bytes.
    explicit LogEntry(const std::string& message) : _message(cut(message, max_message)) {}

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
    // s when it has at most limit bytes; else its first limit bytes followed
    // by "...(N more bytes)".
    static std::string cut(std::string_view s, std::size_t limit);
    // An outside value for a message: cut to max_value bytes.
    static std::string quoted(std::string_view s) { return cut(s, max_value); }

protected:
    // "name|seconds|": the start of every line.
    std::string line_head() const;

private:
    TimeStamp _timestamp = TimeStamp::now();
    std::string _message;
    mutable const Log* _log = nullptr;
};

} // namespace trel
