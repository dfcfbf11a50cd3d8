#include "srl/bin/converter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "rfx/types/type_name.h"
#include "srl/srl_exceptions.h"

namespace trel {

static_assert(sizeof(long double) == 16 && std::numeric_limits<long double>::digits == 64,
              "stored long doubles are x87 80-bit values in 16 bytes");
static_assert(sizeof(wchar_t) == 4 && std::is_signed_v<wchar_t>, "stored wide characters are signed 32-bit");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

template <class... T>
struct type_list {};

// In the order the factory tries them.
using table_types = type_list<unsigned char, unsigned short, unsigned int, unsigned long, signed char, short, int,
                              long, wchar_t, bool, float, double, long double>;

template <class T>
T load(const char* source)
{
    if constexpr (std::is_same_v<T, bool>) {
        // The byte as stored, not normalised (reading it as a bool would
        // be undefined for bytes other than 0 and 1).
        unsigned char b;
        std::memcpy(&b, source, 1);
        return b != 0;
    } else {
        T v;
        std::memcpy(&v, source, sizeof v);
        return v;
    }
}

template <class T>
void store(const T& v, char* destination)
{
    if constexpr (std::is_same_v<T, bool>) {
        const unsigned char b = v ? 1 : 0;
        std::memcpy(destination, &b, 1);
    } else if constexpr (std::is_same_v<T, long double>) {
        // The 10 value bytes, then zeros: the padding carries no value and
        // must not carry stray memory into files either.
        unsigned char bytes[16] = {};
        std::memcpy(bytes, &v, 10);
        std::memcpy(destination, bytes, 16);
    } else {
        std::memcpy(destination, &v, sizeof v);
    }
}

// The number a stored A stands for: a bool source counts as its byte.
template <class A>
auto source_value(const char* source)
{
    if constexpr (std::is_same_v<A, bool>) {
        unsigned char b;
        std::memcpy(&b, source, 1);
        return b;
    } else {
        return load<A>(source);
    }
}

// Floating to integer: truncated, held to the target's range, NaN to 0.
template <class B, class A>
B float_to_int(A a)
{
    if (std::isnan(a))
        return 0;
    const A t = std::trunc(a);
    // The bounds are powers of two, exact in every floating type.
    const A low = std::numeric_limits<B>::is_signed ? -std::ldexp(A(1), std::numeric_limits<B>::digits) : A(0);
    const A high = std::ldexp(A(1), std::numeric_limits<B>::digits);
    if (t < low)
        return std::numeric_limits<B>::min();
    if (t >= high)
        return std::numeric_limits<B>::max();
    return static_cast<B>(t);
}

} // namespace

void converter_same::operator()(const char* source, char* destination) const
{
    if (_size)
        std::memmove(destination, source, _size);
}

template <class A, class B>
void converter_any2any<A, B>::operator()(const char* source, char* destination) const
{
    const auto a = source_value<A>(source);
    using S = decltype(a);
    B b;
    if constexpr (std::is_same_v<B, bool>)
        b = a != S(0);
    else if constexpr (std::is_floating_point_v<S> && std::is_integral_v<B>)
        b = float_to_int<B>(a);
    else
        b = static_cast<B>(a);
    store<B>(b, destination);
}

namespace {

template <class T>
bool names(const cls_id& id, object_size size)
{
    return size.value() == std::int64_t(sizeof(T)) && id.text() == type_name<T>::name();
}

template <class T, class... U>
std::unique_ptr<converter> second(type_list<U...>, const cls_id& runtime, object_size runtime_size)
{
    std::unique_ptr<converter> found;
    ((found || !names<U>(runtime, runtime_size) ? void() : void(found = std::make_unique<converter_any2any<T, U>>())),
     ...);
    return found;
}

template <class... T>
std::unique_ptr<converter> first(const converter_factory& f, type_list<T...>, const cls_id& stored,
                                 object_size stored_size, const cls_id& runtime, object_size runtime_size)
{
    std::unique_ptr<converter> found;
    ((found ? void() : void(found = f.create_2nd<T>(stored, stored_size, runtime, runtime_size))), ...);
    return found;
}

template <class... T>
std::size_t size_in(type_list<T...>, const cls_id& id)
{
    std::size_t size = 0;
    ((size = size ? size : (id.text() == type_name<T>::name() ? sizeof(T) : 0)), ...);
    return size;
}

} // namespace

template <class T>
std::unique_ptr<converter> converter_factory::create_2nd(const cls_id& stored, object_size stored_size,
                                                         const cls_id& runtime, object_size runtime_size) const
{
    if (!names<T>(stored, stored_size))
        return nullptr;
    return second<T>(table_types{}, runtime, runtime_size);
}

std::unique_ptr<converter> converter_factory::create(const cls_id& stored, object_size stored_size,
                                                     const cls_id& runtime, object_size runtime_size) const
{
    if (stored == runtime && stored_size == runtime_size && stored_size.value() >= 0) {
        // A stored bool byte other than 0 or 1 must not reach a bool: such a
        // bool is no value the program can hold.
        if (names<bool>(stored, stored_size))
            return std::make_unique<converter_any2any<bool, bool>>();
        return std::make_unique<converter_same>(std::size_t(stored_size.value()));
    }
    if (auto c = first(*this, table_types{}, stored, stored_size, runtime, runtime_size))
        return c;
    throw exception_no_suitable_conversion(stored, std::uint64_t(stored_size.value()), runtime,
                                           std::uint64_t(runtime_size.value()));
}

std::size_t converter_factory::table_size(const cls_id& id) { return size_in(table_types{}, id); }

bool converter_factory::in_table(const cls_id& id, object_size size)
{
    const std::size_t s = table_size(id);
    return s != 0 && size.value() == std::int64_t(s);
}

} // namespace trel
