#pragma once
// NaNs in the JSON text of an object, kept bit for bit: the type's default
// quiet NaN is the string "nan"; any other (a negative one, one with a
// payload) is "nan:" followed by its bits in hexadecimal, highest digit
// first: 8 digits for a float, 16 for a double, 20 for the ten bytes that
// hold a long double.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace trel::json_nan {

// The bytes that hold a value of the floating type T.
template <class T>
constexpr std::size_t value_bytes()
{
    return std::is_same_v<T, long double> ? 10 : sizeof(T);
}

// "nan:" and the bits of n bytes at p.
std::string text_of_bits(const unsigned char* p, std::size_t n);
// The bits of such a text (n bytes) into out; false when text is not "nan:"
// with 2n hexadecimal digits.
bool bits_of_text(std::string_view text, std::size_t n, unsigned char* out);

// The text of the NaN v: empty for T's default quiet NaN (written "nan").
template <class T>
std::string text(T v)
{
    constexpr std::size_t n = value_bytes<T>();
    unsigned char bits[sizeof(T)] = {};
    unsigned char usual[sizeof(T)] = {};
    const T quiet = std::numeric_limits<T>::quiet_NaN();
    std::memcpy(bits, &v, n);
    std::memcpy(usual, &quiet, n);
    return std::memcmp(bits, usual, n) == 0 ? std::string() : text_of_bits(bits, n);
}

} // namespace trel::json_nan
