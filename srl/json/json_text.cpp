#include "srl/json/json_text.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "srl/json/json_utf8.h"

namespace trel::json_text {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The short escape of a character, or null.
const char* short_escape(std::uint32_t c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '/':
        return "\\/";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

bool is_control(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void write_unit(std::ostream& os, unsigned code)
{
    const char text[6] = {'\\', 'u', hex_digits[(code >> 12) & 0xF], hex_digits[(code >> 8) & 0xF],
                          hex_digits[(code >> 4) & 0xF], hex_digits[code & 0xF]};
    os.write(text, sizeof text);
}

} // namespace

void write(std::ostream& os, std::string_view text)
{
    // Runs of characters written as they are go out in one piece.
    std::size_t start = 0;
    std::size_t i = 0;
    const auto flush = [&] { os.write(text.data() + start, static_cast<std::streamsize>(i - start)); };
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && !short_escape(byte)) {
            ++i;
            continue;
        }
        const json_utf8::character c =
            byte < 0x80 ? json_utf8::character{byte, 1, true} : json_utf8::next(text, i);
        if (c.well_formed && !is_control(c.code) && !short_escape(c.code)) {
            i += c.length;
            continue;
        }
        // i still stands at the character to escape, so the run ends just before it.
        flush();
        if (!c.well_formed)
            write_unit(os, stray_byte_base + byte);
        else if (const char* escape = short_escape(c.code))
            os.write(escape, 2);
        else
            write_unit(os, c.code);
        i += c.length;
        // Without this the next flush would write the escaped character a second time, raw.
        start = i;
    }
    flush();
}

std::string escaped(std::string_view text)
{
    std::ostringstream os;
    write(os, text);
    return std::move(os).str();
}

} // namespace trel::json_text
