// The JSON reader's strings and numbers, and how they are stored into the
// leaves of a layout.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "rfx/runtime/ext_node_leaf.h"
#include "rfx/runtime/internalized_primitive.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_name.h"
#include "srl/json/json_nan.h"
#include "srl/json/json_text.h"
#include "srl/json/json_utf8.h"
#include "srl/parser_json.h"

namespace trel {

namespace {

bool scalars_is_digit(int c) { return c >= '0' && c <= '9'; }

template <class... T>
bool scalars_is_leaf_of(const ext_node& node)
{
    return (... || (dynamic_cast<const ext_node_primitive<T>*>(&node) != nullptr));
}

bool scalars_is_floating(const ext_node& node) { return scalars_is_leaf_of<float, double, long double>(node); }

// The values a leaf can hold, by the leaf's type id; leaves not listed take
// every number (flags, strings, long double). An integer leaf holds what
// lies in its range after truncation toward zero; a floating leaf what does
// not round to infinity (below max plus half a unit in the last place).
struct scalars_range {
    long double lo;
    long double hi;
    bool integral;
};

template <class T>
scalars_range scalars_range_of()
{
    using limits = std::numeric_limits<T>;
    if constexpr (std::is_floating_point_v<T>) {
        const long double bound =
            std::ldexp(1.0L, limits::max_exponent) - std::ldexp(1.0L, limits::max_exponent - limits::digits - 1);
        return {-bound, bound, false};
    } else {
        return {static_cast<long double>(limits::min()), static_cast<long double>(limits::max()), true};
    }
}

const scalars_range* scalars_range_for(const ext_node& node)
{
    static const std::unordered_map<std::string_view, scalars_range> ranges = {
        {type_name<signed char>::name(), scalars_range_of<signed char>()},
        {type_name<unsigned char>::name(), scalars_range_of<unsigned char>()},
        {type_name<short>::name(), scalars_range_of<short>()},
        {type_name<unsigned short>::name(), scalars_range_of<unsigned short>()},
        {type_name<int>::name(), scalars_range_of<int>()},
        {type_name<unsigned int>::name(), scalars_range_of<unsigned int>()},
        {type_name<long long>::name(), scalars_range_of<long long>()},
        {type_name<unsigned long long>::name(), scalars_range_of<unsigned long long>()},
        {type_name<wchar_t>::name(), scalars_range_of<wchar_t>()},
        {type_name<float>::name(), scalars_range_of<float>()},
        {type_name<double>::name(), scalars_range_of<double>()},
        // Nanoseconds since the epoch, signed or as the writer's unsigned
        // form of times before it.
        {type_name<time_point>::name(),
         {static_cast<long double>(std::numeric_limits<std::int64_t>::min()),
          static_cast<long double>(std::numeric_limits<std::uint64_t>::max()), true}},
    };
    const type_desc* type = node.type();
    if (!type || !type->is_primitive())
        return nullptr;
    const auto found = ranges.find(type->id().text());
    return found == ranges.end() ? nullptr : &found->second;
}

// The leaf can hold v (an integer leaf after truncation toward zero).
bool scalars_fits(const ext_node& node, long double v)
{
    const scalars_range* range = scalars_range_for(node);
    if (!range)
        return true;
    if (!range->integral)
        return v > range->lo && v < range->hi;
    const long double t = std::trunc(v);
    return t >= range->lo && t <= range->hi;
}

// The texts format_json writes for floating values that are not finite.
bool scalars_non_finite(const std::string& text, long double& v)
{
    if (text == "nan")
        v = std::numeric_limits<long double>::quiet_NaN();
    else if (text == "inf")
        v = std::numeric_limits<long double>::infinity();
    else if (text == "-inf")
        v = -std::numeric_limits<long double>::infinity();
    else
        return false;
    return true;
}

// A NaN written with its bits ("nan:..."), stored bit for bit into a
// floating leaf of its size; false for any other text or leaf.
template <class T>
bool scalars_store_nan_as(const ext_node& node, internalized_object& target, const std::string& text)
{
    if (!dynamic_cast<const ext_node_primitive<T>*>(&node))
        return false;
    unsigned char bits[sizeof(T)] = {};
    if (!json_nan::bits_of_text(text, json_nan::value_bytes<T>(), bits))
        return false;
    T v;
    std::memcpy(&v, bits, sizeof(T));
    if (std::isnan(v))
        internalized_primitive_any(target.node(&node))
            .set(reinterpret_cast<const char*>(bits), json_nan::value_bytes<T>());
    return true;
}

bool scalars_store_nan(const ext_node& node, internalized_object& target, const std::string& text)
{
    return scalars_store_nan_as<float>(node, target, text) || scalars_store_nan_as<double>(node, target, text) ||
           scalars_store_nan_as<long double>(node, target, text);
}

// Parses the whole text into v.
template <class T>
std::errc scalars_parse(const std::string& text, T& v)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, v);
    if (error != std::errc())
        return error;
    return at == end ? std::errc() : std::errc::invalid_argument;
}

} // namespace

// ---- strings ----------------------------------------------------------------------

parser_json::json_string::json_string(parser_json& parser) : parser_object(parser) { _text.reserve(128); }

namespace {

void string_put_utf8(std::string& text, std::uint32_t cp)
{
    if (cp < 0x80) {
        text.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        text.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr std::uint32_t replacement_character = 0xFFFD;

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// The writer's form of a byte that is not part of well-formed UTF-8.
bool is_stray_byte(std::uint32_t u)
{
    return u >= json_text::stray_byte_base + 0x80 && u <= json_text::stray_byte_base + 0xFF;
}

} // namespace

bool parser_json::json_string::operator()(input& in, const ext_node* node, internalized_object& target)
{
    if (in.token() != string_begin)
        return false;
    in.skip();
    _text.clear();
    // A \u escape of a high surrogate waits for the low one that must
    // follow; a half of a pair on its own becomes U+FFFD.
    std::uint32_t high = 0;
    const auto hex4 = [&in] {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = json_text::hex_digit(in.peek());
            if (d < 0)
                fail();
            in.skip();
            v = v * 16 + std::uint32_t(d);
        }
        return v;
    };
    const auto settle_high = [&] {
        if (high)
            string_put_utf8(_text, replacement_character);
        high = 0;
    };
    for (;;) {
        int c = in.peek();
        if (c == input::eof())
            fail();
        in.skip();
        if (c == string_end)
            break;
        if (c == '\\') {
            c = in.peek();
            if (c == input::eof())
                fail();
            in.skip();
            switch (c) {
            case '"':
            case '\\':
            case '/':
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u': {
                const std::uint32_t unit = hex4();
                if (high && is_low_surrogate(unit)) {
                    string_put_utf8(_text, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                    high = 0;
                } else {
                    settle_high();
                    if (is_high_surrogate(unit))
                        high = unit;
                    else if (is_stray_byte(unit))
                        _text.push_back(static_cast<char>(unit - json_text::stray_byte_base));
                    else
                        string_put_utf8(_text, is_low_surrogate(unit) ? replacement_character : unit);
                }
                continue;
            }
            default:
                // Other unknown escapes are dropped with their backslash.
                settle_high();
                continue;
            }
        }
        settle_high();
        _text.push_back(static_cast<char>(c));
    }
    settle_high();
    if (node && !target.isnull())
        store(*node, target);
    return true;
}

void parser_json::json_string::store(const ext_node& node, internalized_object& target) const
{
    const type_desc* type = node.type();
    if (type && type->is_string()) {
        // A wide string was written as UTF-8.
        if (const auto* wide = dynamic_cast<const ext_node_string<std::wstring>*>(&node)) {
            wide->put(target, json_utf8::decode(_text));
            return;
        }
    } else if (type && type->is_primitive()) {
        long double v = 0;
        if (scalars_non_finite(_text, v) && scalars_is_floating(node)) {
            node.set_double(target, _text, v);
            return;
        }
        if (scalars_store_nan(node, target, _text))
            return;
    }
    node.set_string(target, _text);
}

// ---- numbers ----------------------------------------------------------------------

parser_json::json_number::json_number(parser_json& parser) : parser_object(parser) { _text.reserve(20); }

void parser_json::json_number::append(input& in, int c)
{
    if (_text.size() >= max_number_length)
        fail();
    _text.push_back(static_cast<char>(c));
    in.skip();
}

void parser_json::json_number::digits(input& in)
{
    for (int c = in.peek(); scalars_is_digit(c); c = in.peek())
        append(in, c);
}

bool parser_json::json_number::operator()(input& in, const ext_node* node, internalized_object& target)
{
    int c = in.token();
    if (!starts(c))
        return false;
    _text.clear();
    _is_real = false;
    append(in, c);
    digits(in);
    c = in.peek();
    if (c == '.') {
        _is_real = true;
        append(in, c);
        digits(in);
        c = in.peek();
    }
    if (c == 'e' || c == 'E') {
        _is_real = true;
        append(in, c);
        c = in.peek();
        if (scalars_is_digit(c)) {
            digits(in);
        } else if (c == '+' || c == '-') {
            append(in, c);
            digits(in);
        }
    }
    if (node && !target.isnull()) {
        if (_is_real)
            store_real(*node, target);
        else
            store_integer(*node, target);
    }
    return true;
}

void parser_json::json_number::store_integer(const ext_node& node, internalized_object& target) const
{
    long v = 0;
    const std::errc signed_error = scalars_parse(_text, v);
    if (signed_error == std::errc()) {
        // The writer's negative zero ("-0"): a floating member keeps its sign.
        if (v == 0 && _text.front() == '-' && scalars_is_floating(node)) {
            node.set_double(target, _text, -0.0L);
            return;
        }
        if (scalars_fits(node, static_cast<long double>(v)))
            node.set_long(target, _text, v);
        return;
    }
    // The writer's unsigned 64-bit values and time points before the epoch
    // lie beyond the signed range.
    unsigned long u = 0;
    if (signed_error != std::errc::result_out_of_range || scalars_parse(_text, u) != std::errc())
        return;
    const auto value = static_cast<long double>(u);
    if (!scalars_fits(node, value))
        return;
    if (scalars_is_floating(node))
        node.set_double(target, _text, value);
    else
        node.set_long(target, _text, static_cast<long>(u)); // the same 64 bits
}

void parser_json::json_number::store_real(const ext_node& node, internalized_object& target)
{
    long double v = 0;
    const std::errc error = scalars_parse(_text, v);
    // A value below the normal range reads as out of range, though it has
    // its subnormal value (or rounds to zero): read it so, with the C
    // locale's decimal point whatever the program's locale is.
    if (error == std::errc::result_out_of_range) {
        static const locale_t c_numbers = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        v = ::strtold_l(_text.c_str(), nullptr, c_numbers);
        if (!std::isfinite(v) || std::fabs(v) >= std::numeric_limits<long double>::min())
            return;
    } else if (error != std::errc()) {
        return;
    }
    _real = v;
    if (scalars_fits(node, v))
        node.set_double(target, _text, v);
}

} // namespace trel
