#pragma once
// Moving primitive values between types: one set of rules for run-time
// values and compiled ones.
//
//   to bool                 the source is not zero (a floating NaN gives true)
//   from bool               0 or 1 (0.0 or 1.0)
//   integral to integral    the low bits of the source's two's complement
//                           value, sign- or zero-extended first by the
//                           source's signedness
//   integral to floating    the nearest representable value
//   floating to integral    truncation toward zero; beyond the destination's
//                           range the nearest end of the range, NaN gives 0
//   floating to floating    rounded to nearest when narrowing
//
// cast_primitive_value<T> moves a value between a T and a compiled value
// known only at run time (an obj_ref). It knows the compiled kinds double,
// float, the unsigned and signed integers of 8, 16, 32 and 64 bits and bool,
// recognised by their class ids; any other kind (wide character, extended
// floating point, time point, strings, classes) is left alone, silently.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/types/type_name.h"

namespace trel {

namespace primitive_rules {

// Bytes of a long double that hold its value (x87 extended); the rest of its
// 16-byte slot is padding that is never written.
constexpr std::size_t long_double_value_bytes = 10;

// with_kind below picks the load or store by the class id at run time. Once
// it is inlined where the value is a small local, GCC warns about the wider
// kinds' branches that the id never selects (-Warray-bounds, which a
// diagnostic pragma does not reach in inlined code): the address goes
// through an empty assembler statement that hides which object it is.
inline const void* untraced(const void* p)
{
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return p;
}
inline void* untraced(void* p)
{
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return p;
}

// The value of T stored at p. A bool is read as its byte, so that any byte
// gives a defined value.
template <class T>
T load(const void* at)
{
    const void* p = untraced(at);
    if constexpr (std::is_same_v<T, bool>) {
        unsigned char b;
        std::memcpy(&b, p, 1);
        return b != 0;
    } else if constexpr (std::is_same_v<T, long double>) {
        long double v = 0;
        std::memcpy(&v, p, long_double_value_bytes);
        return v;
    } else if constexpr (std::is_same_v<T, time_point>) {
        std::int64_t count;
        std::memcpy(&count, p, sizeof count);
        return time_point(std::chrono::nanoseconds(count));
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

// Stores v at p; a long double writes only its value bytes.
template <class T>
void store(void* at, T v)
{
    void* p = untraced(at);
    if constexpr (std::is_same_v<T, bool>) {
        const unsigned char b = v ? 1 : 0;
        std::memcpy(p, &b, 1);
    } else if constexpr (std::is_same_v<T, long double>) {
        std::memcpy(p, &v, long_double_value_bytes);
    } else if constexpr (std::is_same_v<T, time_point>) {
        const std::int64_t count = v.time_since_epoch().count();
        std::memcpy(p, &count, sizeof count);
    } else {
        std::memcpy(p, &v, sizeof v);
    }
}

// x truncated toward zero into the integral To; the nearest end of To's
// range beyond it, 0 for NaN. Every limit of an integer of up to 64 bits is
// exact as a long double, so the comparisons are exact.
template <class To, class From>
To truncate(From x)
{
    if (std::isnan(x))
        return To(0);
    const long double t = std::trunc(static_cast<long double>(x));
    constexpr long double lo = static_cast<long double>(std::numeric_limits<To>::min());
    constexpr long double hi = static_cast<long double>(std::numeric_limits<To>::max());
    if (t <= lo)
        return std::numeric_limits<To>::min();
    if (t >= hi)
        return std::numeric_limits<To>::max();
    return static_cast<To>(t);
}

template <class To, class From>
To convert(From v)
{
    if constexpr (std::is_same_v<To, bool>)
        return v != From(0);
    else if constexpr (std::is_same_v<From, bool>)
        return v ? To(1) : To(0);
    else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>)
        return truncate<To>(v);
    else
        return static_cast<To>(v);
}

// The class id of the registered descriptor of S, looked up once.
template <class S>
const cls_id& kind_id()
{
    static const cls_id id = cls_reg::get_cls<S>().clsid();
    return id;
}

template <class S, class F>
bool try_kind(const cls_id& id, F& f)
{
    if (id != kind_id<S>())
        return false;
    f(static_cast<S*>(nullptr));
    return true;
}

// Calls f with a null S* for the first known kind S whose class id is id, in
// the order of the rules; false when none matches.
template <class F>
bool with_kind(const cls_id& id, F&& f)
{
    return try_kind<double>(id, f) || try_kind<float>(id, f) || try_kind<unsigned char>(id, f) ||
           try_kind<unsigned short>(id, f) || try_kind<unsigned int>(id, f) || try_kind<unsigned long long>(id, f) ||
           try_kind<signed char>(id, f) || try_kind<short>(id, f) || try_kind<int>(id, f) ||
           try_kind<long long>(id, f) || try_kind<bool>(id, f);
}

} // namespace primitive_rules

// Reads the compiled value ref into out, converted to T; out stays as it was
// when ref holds a kind without a rule (or nothing).
template <class T>
void cast_primitive_value(T& out, const obj_ref& ref)
{
    if (!ref.cls() || !ref.ptr())
        return;
    primitive_rules::with_kind(ref.cls()->clsid(), [&]<class S>(S*) {
        out = primitive_rules::convert<T>(primitive_rules::load<S>(ref.ptr()));
    });
}

// Writes value, converted to the compiled value's type, to ref; the compiled
// value stays as it was when it is of a kind without a rule.
template <class T>
void cast_primitive_value(const obj_ref& ref, T value)
{
    if (!ref.cls() || !ref.ptr())
        return;
    primitive_rules::with_kind(ref.cls()->clsid(), [&]<class S>(S*) {
        primitive_rules::store<S>(ref.ptr(), primitive_rules::convert<S>(value));
    });
}

} // namespace trel
