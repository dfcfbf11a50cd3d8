/*
 * Picks the class id text of a built-in C++ type at compile time. type_name<T>::name() is the way
 * in: integer and floating types inherit it from the detail bases, which look the id up by
 * sizeof(T) in the size tables, while bool, wchar_t, the strings and time_point carry their text
 * directly. Distinct C++ types of one size and signedness therefore share an id. str_combine
 * stands apart and joins longer ids at run time.
 */
#pragma once
// Class ids of the built-in types, and the composition of container class ids.
// Integer and floating types are named by size and signedness only.

#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>

#include "rfx/primitive_types.h"

namespace trel {

// Only declared: a size without a specialization, say 16, stops the build instead of yielding a
// wrong id. The unsigned and floating tables work the same way.
template <std::size_t N>
struct signed_int_name;
template <>
struct signed_int_name<1> {
    static constexpr const char* name = "trel::sint8";
};
template <>
struct signed_int_name<2> {
    static constexpr const char* name = "trel::sint16";
};
template <>
struct signed_int_name<4> {
    static constexpr const char* name = "trel::sint32";
};
template <>
struct signed_int_name<8> {
    static constexpr const char* name = "trel::sint64";
};

template <std::size_t N>
struct unsigned_int_name;
template <>
struct unsigned_int_name<1> {
    static constexpr const char* name = "trel::uint8";
};
template <>
struct unsigned_int_name<2> {
    static constexpr const char* name = "trel::uint16";
};
template <>
struct unsigned_int_name<4> {
    static constexpr const char* name = "trel::uint32";
};
template <>
struct unsigned_int_name<8> {
    static constexpr const char* name = "trel::uint64";
};

template <std::size_t N>
struct float_type_name;
template <>
struct float_type_name<4> {
    static constexpr const char* name = "trel::float";
};
template <>
struct float_type_name<8> {
    static constexpr const char* name = "trel::double";
};
template <>
struct float_type_name<10> {
    static constexpr const char* name = "trel::ldouble";
};
// sizeof counts padding: the 80-bit long double of x86-64 Linux takes 16 bytes and is found here,
// not under 10.
template <>
struct float_type_name<16> {
    static constexpr const char* name = "trel::ldouble";
};

template <class T>
struct type_name;

namespace detail {
template <class T>
struct signed_type_name {
    static const char* name()
    {
        static const char* const n = signed_int_name<sizeof(T)>::name;
        return n;
    }
};
template <class T>
struct unsigned_type_name {
    static const char* name()
    {
        static const char* const n = unsigned_int_name<sizeof(T)>::name;
        return n;
    }
};
template <class T>
struct float_name {
    static const char* name()
    {
        static const char* const n = float_type_name<sizeof(T)>::name;
        return n;
    }
};
} // namespace detail

template <>
struct type_name<bool> {
    static const char* name() { return "trel::bool"; }
};
// Kept out of the size tables, so the id stays the same whether wchar_t has 2 bytes, as on
// Windows, or 4, as on Linux.
template <>
struct type_name<wchar_t> {
    static const char* name() { return "trel::wchar"; }
};
// Plain char counts as unsigned, whatever the platform's char is.
template <>
struct type_name<char> : detail::unsigned_type_name<char> {
};
template <>
struct type_name<signed char> : detail::signed_type_name<signed char> {
};
template <>
struct type_name<unsigned char> : detail::unsigned_type_name<unsigned char> {
};
template <>
struct type_name<short> : detail::signed_type_name<short> {
};
template <>
struct type_name<unsigned short> : detail::unsigned_type_name<unsigned short> {
};
template <>
struct type_name<int> : detail::signed_type_name<int> {
};
template <>
struct type_name<unsigned int> : detail::unsigned_type_name<unsigned int> {
};
// The id follows the platform: 8 bytes on 64-bit Linux give "trel::sint64", as for long long; 4
// bytes on 64-bit Windows give "trel::sint32", as for int.
template <>
struct type_name<long> : detail::signed_type_name<long> {
};
template <>
struct type_name<unsigned long> : detail::unsigned_type_name<unsigned long> {
};
template <>
struct type_name<long long> : detail::signed_type_name<long long> {
};
template <>
struct type_name<unsigned long long> : detail::unsigned_type_name<unsigned long long> {
};
template <>
struct type_name<float> : detail::float_name<float> {
};
template <>
struct type_name<double> : detail::float_name<double> {
};
template <>
struct type_name<long double> : detail::float_name<long double> {
};
template <>
struct type_name<std::string> {
    static const char* name() { return "trel::string"; }
};
template <>
struct type_name<std::wstring> {
    static const char* name() { return "trel::wstring"; }
};
template <>
struct type_name<time_point> {
    static const char* name() { return "trel::time_point"; }
};

// Writes each argument in order to a string stream and returns the text;
// composes container class ids such as "std::set<" X " >".
template <class... Args>
std::string str_combine(const Args&... args)
{
    // Nothing is put between the arguments: "std::set<", "trel::sint32" and " >" give
    // "std::set<trel::sint32 >", the blank coming from the caller. Without arguments the result is
    // empty. A null const char* must not be passed.
    std::ostringstream os;
    (os << ... << args);
    return os.str();
}

} // namespace trel
