#include "shell/terminal/utf8_text.h"

#include <cwchar>

#include <locale.h>

namespace orvane_admin {

namespace {

// Bytes a character takes by its first byte; 0 for a byte no character
// begins with (a continuation byte, or a lead byte of an overlong form or
// of a value past U+10FFFF).
std::size_t sequence_length(unsigned char first)
{
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 0;
}

// Whether `byte` may stand at `index` (1 to 3) of a character that begins
// with `first`: the second byte's range rules out overlong forms,
// surrogates and values past U+10FFFF.
bool continues(unsigned char first, std::size_t index, unsigned char byte)
{
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (index == 1) {
        if (first == 0xE0)
            low = 0xA0;
        else if (first == 0xED)
            high = 0x9F;
        else if (first == 0xF0)
            low = 0x90;
        else if (first == 0xF4)
            high = 0x8F;
    }
    return byte >= low && byte <= high;
}

char32_t code_of(std::string_view bytes)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1)
        return first;
    char32_t code = first & (0x7F >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return code;
}

// wcwidth answers by the character set of the calling thread's locale; the
// widths of UTF-8 text need a UTF-8 one, whatever the program's locale is.
locale_t utf8_locale()
{
    static const locale_t found = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (const locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
                return l;
        return static_cast<locale_t>(nullptr);
    }();
    return found;
}

} // namespace

std::size_t decode_utf8(std::string_view text, char32_t& code)
{
    if (text.empty())
        return 0;
    const auto first = static_cast<unsigned char>(text[0]);
    const std::size_t length = sequence_length(first);
    if (length == 0 || length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!continues(first, i, static_cast<unsigned char>(text[i])))
            return 0;
    code = code_of(text.substr(0, length));
    return length;
}

int char_width(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
        return -1;
    if (code < 0x7F)
        return 1;
    const locale_t utf8 = utf8_locale();
    // Without a UTF-8 locale every character takes one column: widths may
    // be off for wide characters, but nothing is refused.
    if (utf8 == static_cast<locale_t>(nullptr))
        return 1;
    const locale_t previous = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(code));
    ::uselocale(previous);
    return width;
}

std::string printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const std::size_t length = decode_utf8(text.substr(at), code);
        if (length > 0 && char_width(code) >= 0) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        shown += '?';
        if (length > 0) {
            at += length;
            continue;
        }
        // One '?' for the longest beginning of a character found here.
        const auto first = static_cast<unsigned char>(text[at]);
        const std::size_t expected = sequence_length(first);
        std::size_t taken = 1;
        while (expected > 1 && taken < expected && at + taken < text.size() &&
               continues(first, taken, static_cast<unsigned char>(text[at + taken])))
            ++taken;
        at += taken;
    }
    return shown;
}

std::size_t display_width(std::string_view text)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = decode_utf8(text.substr(at), code);
        if (length == 0) {
            ++columns;
            ++at;
            continue;
        }
        const int width = char_width(code);
        columns += width > 0 ? static_cast<std::size_t>(width) : 0;
        at += length;
    }
    return columns;
}

std::size_t next_char(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    char32_t code = 0;
    const std::size_t length = decode_utf8(text.substr(at), code);
    return at + (length > 0 ? length : 1);
}

std::size_t previous_char(std::string_view text, std::size_t at)
{
    if (at == 0)
        return 0;
    std::size_t start = at - 1;
    // Back over continuation bytes, at most three.
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

utf8_assembler::outcome utf8_assembler::feed(unsigned char byte)
{
    if (expected_ == 0) {
        held_.clear();
        const std::size_t length = sequence_length(byte);
        if (length == 0)
            return outcome::invalid;
        held_.push_back(static_cast<char>(byte));
        if (length > 1) {
            expected_ = length;
            return outcome::need_more;
        }
    } else {
        if (!continues(static_cast<unsigned char>(held_[0]), held_.size(), byte)) {
            abandon();
            return outcome::broken;
        }
        held_.push_back(static_cast<char>(byte));
        if (held_.size() < expected_)
            return outcome::need_more;
        expected_ = 0;
    }
    if (char_width(code_of(held_)) < 0) {
        held_.clear();
        return outcome::invalid;
    }
    return outcome::character;
}

bool utf8_assembler::abandon()
{
    const bool held = expected_ > 0;
    expected_ = 0;
    held_.clear();
    return held;
}

} // namespace orvane_admin
