/*
 * Writes primitive values as text to the stream that the derived class returns from out().
 * Integers go through decimal() and floating values through general(), which set the stream's
 * format before each write, so settings left by other code do not change the notation. Strings are
 * passed on to the derived class.
 */
#include "srl/json/format_ostream.h"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

#include "srl/json/json_utf8.h"

namespace trel {

std::ostream& format_ostream::decimal()
{
    // Replaces the whole base field; a stream left in hexadecimal would otherwise write 255 as ff.
    std::ostream& os = out();
    os.setf(std::ios::dec, std::ios::basefield);
    return os;
}

std::ostream& format_ostream::general(int digits)
{
    std::ostream& os = out();
    // With neither fixed nor scientific set, the precision counts significant digits instead of
    // decimals.
    os.unsetf(std::ios::floatfield);
    os.precision(digits);
    return os;
}

void format_ostream::value(const std::wstring& v)
{
    if (json_utf8::is_scalar(v)) {
        std::string text;
        text.reserve(v.size());
        for (const wchar_t c : v)
            json_utf8::append(text, c);
        // Calls the derived class's overload for strings, which does the quoting and escaping. In
        // the other branch, "A" followed by the lone surrogate 0xD800 becomes [65, 55296].
        value(text);
        return;
    }
    // Characters UTF-8 cannot carry: the codes, as the JSON text has them.
    std::ostream& os = out();
    os.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0)
            os.write(", ", 2);
        value(v[i]);
    }
    os.put(']');
}

void format_ostream::value(bool v) { out() << (v ? "true" : "false"); }
// Going through signed char gives the same number whether plain char is signed or not: byte 0xE9
// is -23. Without the int the stream would write a character.
void format_ostream::value(char v) { decimal() << static_cast<int>(static_cast<signed char>(v)); }
void format_ostream::value(signed char v) { decimal() << static_cast<int>(v); }
void format_ostream::value(unsigned char v) { decimal() << static_cast<unsigned>(v); }
void format_ostream::value(wchar_t v) { decimal() << static_cast<long>(v); }
void format_ostream::value(short v) { decimal() << v; }
void format_ostream::value(unsigned short v) { decimal() << v; }
void format_ostream::value(int v) { decimal() << v; }
void format_ostream::value(unsigned int v) { decimal() << v; }
void format_ostream::value(long v) { decimal() << v; }
void format_ostream::value(unsigned long v) { decimal() << v; }
void format_ostream::value(long long v) { decimal() << v; }
void format_ostream::value(unsigned long long v) { decimal() << v; }
// Widening to double is exact, so nine digits still describe the float: 0.1f becomes 0.100000001.
void format_ostream::value(float v) { general(float_digits) << static_cast<double>(v); }
void format_ostream::value(double v) { general(double_digits) << v; }
void format_ostream::value(long double v) { general(long_double_digits) << v; }

// The count is signed: a time before the epoch is a negative number, not
// its two's complement read as unsigned.
void format_ostream::value(time_point v)
{
    decimal() << static_cast<std::int64_t>(v.time_since_epoch().count());
}

} // namespace trel
