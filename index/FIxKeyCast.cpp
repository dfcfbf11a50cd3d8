/*
 * Turns class ids into value kinds and query texts into numbers, characters or object ids. Each
 * text parser first narrows the text to a view without surrounding blanks, then demands that
 * std::from_chars consume the rest of it, so "12abc" is refused rather than read as 12. Failure is
 * reported by the return value alone; the templates in the header decide whether to try another
 * reading or to raise.
 */
#include "index/FIxKeyCast.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace trel {

fix_value_kind fix_value_kind_of(const cls_id& id)
{
    // Built once, on the first call; the views used as keys point at string literals, so they stay
    // valid.
    static const std::unordered_map<std::string_view, fix_value_kind> kinds = {
        {"trel::bool", fix_value_kind::boolean},     {"trel::uint8", fix_value_kind::uint8},
        {"trel::sint8", fix_value_kind::sint8},      {"trel::wchar", fix_value_kind::wchar},
        {"trel::sint16", fix_value_kind::sint16},    {"trel::uint16", fix_value_kind::uint16},
        {"trel::sint32", fix_value_kind::sint32},    {"trel::uint32", fix_value_kind::uint32},
        {"trel::sint64", fix_value_kind::sint64},    {"trel::uint64", fix_value_kind::uint64},
        {"trel::float", fix_value_kind::float32},    {"trel::double", fix_value_kind::float64},
        {"trel::ldouble", fix_value_kind::float80},  {"trel::string", fix_value_kind::string},
        {"trel::wstring", fix_value_kind::wstring},  {"trel::object_id", fix_value_kind::object_id},
    };
    auto it = kinds.find(std::string_view(id.text()));
    return it == kinds.end() ? fix_value_kind::other : it->second;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text without blanks at either end, and without one leading '+'
// (from_chars takes no plus sign).
std::string_view trimmed(const std::string& text, bool drop_plus)
{
    std::string_view s(text);
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    // "+5" becomes "5", but "+-5" keeps its plus and is then refused; without the look at s[1] it
    // would read as -5.
    if (drop_plus && s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    return s;
}

template <class V>
bool parse_whole(const std::string& text, V& out)
{
    const std::string_view s = trimmed(text, true);
    if (s.empty())
        return false;
    // On a partial match such as "1.5" read as an integer, `out` already holds 1 when false is
    // returned, so callers must test the result before using it.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

bool fix_parse_number(const std::string& text, long double& out) { return parse_whole(text, out); }

namespace {

// Read as the type itself, rounded once. A number beyond its range (or so
// small that it loses precision) is no error: it reads as the C library
// reads it, to an infinity, a subnormal number or a zero.
template <class F>
bool parse_floating(const std::string& text, F& out)
{
    const std::string_view s = trimmed(text, true);
    if (s.empty())
        return false;
    F v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size())
        return false;
    // `out` is written only on success here.
    if (ec == std::errc()) {
        out = v;
        return true;
    }
    if (ec != std::errc::result_out_of_range)
        return false;
    // The whole text is a number: only its size was out of range.
    const std::string whole(s);
    if constexpr (std::is_same_v<F, float>)
        out = std::strtof(whole.c_str(), nullptr);
    else if constexpr (std::is_same_v<F, double>)
        out = std::strtod(whole.c_str(), nullptr);
    else
        out = std::strtold(whole.c_str(), nullptr);
    return true;
}

} // namespace

bool fix_parse_floating(const std::string& text, float& out) { return parse_floating(text, out); }
bool fix_parse_floating(const std::string& text, double& out) { return parse_floating(text, out); }
bool fix_parse_floating(const std::string& text, long double& out) { return parse_floating(text, out); }

bool fix_parse_object_id(const std::string& text, obj_id& out)
{
    std::string_view s = trimmed(text, false);
    // A lone "0x" keeps its prefix, and from_chars then stops at the 'x', so it is refused.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    // Sixteen hexadecimal digits fill 64 bits; longer texts are refused even when the extra digits
    // are zeros.
    if (s.empty() || s.size() > 16)
        return false;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    out = obj_id(v);
    return true;
}
bool fix_parse_integer(const std::string& text, long long& out) { return parse_whole(text, out); }
// from_chars takes no minus sign for an unsigned type, so "-1" fails here; fix_number_from_text
// then reads it as a floating number and saturates it to 0.
bool fix_parse_unsigned(const std::string& text, unsigned long long& out) { return parse_whole(text, out); }

bool fix_parse_character(const std::string& text, char& out)
{
    // The plus sign is kept, since "+" is itself a valid character key.
    const std::string_view s = trimmed(text, false);
    if (s.size() != 1)
        return false;
    out = s.front();
    return true;
}

} // namespace trel
