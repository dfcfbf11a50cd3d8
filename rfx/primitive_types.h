#pragma once
// The scalar types that have a primitive descriptor, listed once.
//
// TREL_PRIMITIVE_TYPES(X) expands X(T) for each of them in this order, for
// code that declares or instantiates something per type; primitive_type is
// the concept of being one, and for_each_primitive calls a function with a
// null T* for each, for code that picks one at run time. Where two types
// share a stored class id (long and long long, say), the first in this
// order is the one met first.

#include <chrono>
#include <type_traits>

namespace trel {

// The system clock's time point with nanosecond resolution.
using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// clang-format off
#define TREL_PRIMITIVE_TYPES(X)                                                                                        \
    X(bool) X(char) X(signed char) X(unsigned char) X(wchar_t) X(short) X(unsigned short) X(int) X(unsigned int)     \
    X(long) X(unsigned long) X(long long) X(unsigned long long) X(float) X(double) X(long double) X(::trel::time_point)
// clang-format on

namespace detail {
#define TREL_PRIMITIVE_IS(T) std::is_same_v<P, T> ||
template <class P>
inline constexpr bool is_primitive_type = TREL_PRIMITIVE_TYPES(TREL_PRIMITIVE_IS) false;
#undef TREL_PRIMITIVE_IS
} // namespace detail

// The scalar types that have a primitive descriptor.
template <class T>
concept primitive_type = detail::is_primitive_type<T>;

template <class F>
void for_each_primitive(F&& f)
{
#define TREL_PRIMITIVE_CALL(T) f(static_cast<T*>(nullptr));
    TREL_PRIMITIVE_TYPES(TREL_PRIMITIVE_CALL)
#undef TREL_PRIMITIVE_CALL
}

} // namespace trel
