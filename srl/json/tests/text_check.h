#pragma once
// What tests check of text that reaches a file, a pipe or a terminal.

#include <cstddef>
#include <string>

namespace json_test {

// Where the text holds a control character (U+0000 to U+001F, U+007F to
// U+009F) or a byte that is not part of well-formed UTF-8; npos when it
// holds none, so that a strict parser reads it and a terminal shows it.
// Line feeds are allowed when `line_feeds` is set.
inline std::size_t unsafe_byte(const std::string& text, bool line_feeds = false)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if ((b < 0x20 && !(line_feeds && b == '\n')) || b == 0x7f)
                return i;
            ++i;
            continue;
        }
        // RFC 3629's table of well-formed sequences.
        std::size_t n = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        if (n == 0 || i + n > text.size())
            return i;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
                return i;
        }
        if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return i;
        i += n;
    }
    return std::string::npos;
}

} // namespace json_test
