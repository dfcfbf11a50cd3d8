/*
 * Converts between wide characters and UTF-8, with two readers of different strictness. next
 * accepts well-formed sequences only and reports any other byte as itself, while decode also takes
 * overlong forms, surrogates and patterns of up to seven bytes. append does not check its
 * argument, so is_scalar has to hold for it if the output is to be well-formed.
 */
#include "srl/json/json_utf8.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace trel::json_utf8 {

bool is_scalar(wchar_t c)
{
    // In 64 bits a wchar_t with its top bit set is either negative or far above 0x10FFFF,
    // depending on the type's sign, and is refused both ways.
    const auto v = static_cast<std::int64_t>(c);
    return v >= 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

bool is_scalar(std::wstring_view s)
{
    for (const wchar_t c : s)
        if (!is_scalar(c))
            return false;
    return true;
}

void append(std::string& out, wchar_t c)
{
    const auto v = static_cast<std::uint32_t>(c);
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (v >> 6)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (v >> 12)));
        out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (v >> 18)));
        out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
}

// at must lie inside text; it is not checked. The length returned is at least 1, so a caller that
// adds it moves on.
character next(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const character alone{lead, 1, lead < 0x80};
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could begin only overlong ASCII, and
    // 0xF5 upward would pass U+10FFFF. ASCII leaves here too, as well formed.
    if (lead < 0xC2 || lead > 0xF4)
        return alone;
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size())
        return alone;
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // For e2 82 ac, code goes 0x2, 0x82, 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80)
            return alone;
        code = (code << 6) | (b & 0x3F);
    }
    // Longer than needed, a surrogate, or beyond the last code point.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return alone;
    return {code, length, true};
}

std::wstring decode(std::string_view text)
{
    std::wstring out;
    // No step yields more characters than it takes bytes, so this reservation is enough.
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // 64 bits wide, so that the 36 bits of a seven-byte pattern do not wrap before the range
        // check.
        std::uint64_t value = 0;
        if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            value = lead & 0x07;
        } else if (lead >= 0xF8 && lead < 0xFC) {
            // The longer patterns of the same scheme: how wide values
            // above 0x1FFFFF are written as text (up to 32 bits).
            length = 5;
            value = lead & 0x03;
        } else if (lead >= 0xFC && lead < 0xFE) {
            length = 6;
            value = lead & 0x01;
        } else if (lead == 0xFE) {
            length = 7;
        }
        bool complete = length > 0 && i + length <= n;
        for (std::size_t k = 1; complete && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                complete = false;
            else
                value = (value << 6) | (b & 0x3F);
        }
        // Seven bytes hold 36 bits: more than a wide character has.
        if (value > std::numeric_limits<std::make_unsigned_t<wchar_t>>::max())
            complete = false;
        if (complete) {
            out.push_back(static_cast<wchar_t>(value));
            i += length;
        } else {
            // Only the lead is taken; the bytes after it are tried again as leads. ASCII, with
            // length 0, comes this way as well.
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
        }
    }
    return out;
}

} // namespace trel::json_utf8
