/*
 * Turns a message into one line of log text: it is cut when the entry is built and escaped only
 * when the line is rendered, so escapes can lengthen it again.
 */
#include "error/LogEntry.h"

#include "error/Log.h"

namespace trel {

std::string LogEntry::escaped(std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        // Unsigned, because bytes from 0x80 up would compare as below 0x20 where char is signed.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                // Byte 0x1b becomes \x1b: high digit first, then low.
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string LogEntry::cut(std::string_view s, std::size_t limit)
{
    if (s.size() <= limit)
        return std::string(s);
    // With limit 200, 203 bytes give the first 200 plus "...(3 more bytes)", so the result exceeds
    // the limit.
    std::string out(s.substr(0, limit));
    out += "...(" + std::to_string(s.size() - limit) + " more bytes)";
    return out;
}

std::string LogEntry::line_head() const
{
    return escaped(_log->name()) + '|' + static_cast<std::string>(_timestamp) + '|';
}

std::string LogEntry::to_string() const
{
    if (!_log)
        return {};
    return line_head() + escaped(_message);
}

} // namespace trel
