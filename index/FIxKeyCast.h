#pragma once
// Conversions of query values and of stored field values to the key types
// of the field-index sets.
//
// cast<K>(value) converts a query value (a value of a reflected class) to
// key type K; cast_to<K, S> converts one element of a set of literal values.
// A conversion the key type does not accept raises
// exception_select_incompatible_type.
//
// Numbers convert by the built-in rules (integers keep their low bits,
// floating values are truncated toward zero, anything non-zero is true);
// where the built-in rule is undefined the result saturates: a floating
// value beyond an integer key's range gives its least or greatest value,
// NaN gives 0. Text converts to a number only when the whole text (blanks
// around it aside) is one: a query value that is not a number cannot be
// compared with a numeric field exactly. A character key takes a text of
// exactly one non-blank character.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "index/FIxKeyTypes.h"

namespace trel {

// What a value of a class is, to the conversions.
enum class fix_value_kind : unsigned char {
    other,
    boolean,
    uint8,
    sint8,
    wchar,
    sint16,
    uint16,
    sint32,
    uint32,
    sint64,
    uint64,
    float32,
    float64,
    float80,
    string,
    wstring,
    object_id,
};

// By class id.
fix_value_kind fix_value_kind_of(const cls_id& id);

inline bool fix_is_number(fix_value_kind k) { return k >= fix_value_kind::boolean && k <= fix_value_kind::float80; }

[[noreturn]] inline void fix_refuse() { throw exception_select_incompatible_type(); }

// The text as one number, blanks around it allowed; false when it is none.
bool fix_parse_number(const std::string& text, long double& out);
bool fix_parse_integer(const std::string& text, long long& out);
bool fix_parse_unsigned(const std::string& text, unsigned long long& out);
// The text's only non-blank character; false when it has none or several.
bool fix_parse_character(const std::string& text, char& out);
// The text as one number of the floating type itself (rounded once from
// the text, not through a wider type); false when it is none.
bool fix_parse_floating(const std::string& text, float& out);
bool fix_parse_floating(const std::string& text, double& out);
bool fix_parse_floating(const std::string& text, long double& out);
// The text as an object id: 1 to 16 hexadecimal digits, with an optional
// "0x" before them and blanks around; false for any other text.
bool fix_parse_object_id(const std::string& text, obj_id& out);

// The built-in arithmetic conversion, saturating where that is undefined.
template <class T, class S>
T fix_arith(S v)
{
    if constexpr (std::is_same_v<T, bool>) {
        return v != 0;
    } else if constexpr (std::is_integral_v<T> && std::is_floating_point_v<S>) {
        const long double x = v;
        if (std::isnan(x))
            return T(0);
        constexpr long double lo = static_cast<long double>(std::numeric_limits<T>::min());
        constexpr long double hi = static_cast<long double>(std::numeric_limits<T>::max()) + 1.0L;
        if (x < lo)
            return std::numeric_limits<T>::min();
        if (x >= hi)
            return std::numeric_limits<T>::max();
        return static_cast<T>(x);
    } else if constexpr (std::is_floating_point_v<T> && std::is_floating_point_v<S>) {
        if constexpr (sizeof(S) > sizeof(T)) {
            if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<T>::max())
                return std::copysign(std::numeric_limits<T>::infinity(), static_cast<T>(v < 0 ? -1 : 1));
        }
        return static_cast<T>(v);
    } else {
        return static_cast<T>(v);
    }
}

// The number of the given kind at p, converted to T.
template <class T>
T fix_number_at(fix_value_kind kind, const void* p)
{
    auto read = [p]<class S>(S) {
        S v;
        std::memcpy(&v, p, sizeof(S));
        return fix_arith<T>(v);
    };
    switch (kind) {
    case fix_value_kind::boolean: {
        unsigned char b;
        std::memcpy(&b, p, 1);
        return fix_arith<T>(b != 0);
    }
    case fix_value_kind::uint8:
        return read(static_cast<signed char>(0));
    case fix_value_kind::sint8:
        return read(static_cast<signed char>(0));
    case fix_value_kind::wchar:
        return read(std::int32_t(0));
    case fix_value_kind::sint16:
        return read(std::int16_t(0));
    case fix_value_kind::uint16:
        return read(std::uint16_t(0));
    case fix_value_kind::sint32:
        return read(std::int32_t(0));
    case fix_value_kind::uint32:
        return read(std::uint32_t(0));
    case fix_value_kind::sint64:
        return read(std::int64_t(0));
    case fix_value_kind::uint64:
        return read(std::uint64_t(0));
    case fix_value_kind::float32:
        return read(0.0f);
    case fix_value_kind::float64:
        return read(0.0);
    case fix_value_kind::float80: {
        long double v = 0;
        std::memcpy(&v, p, 10);
        return fix_arith<T>(v);
    }
    default:
        fix_refuse();
    }
}

// A text as a numeric key; wide characters take no text.
template <class T>
T fix_number_from_text(const std::string& text)
{
    static_assert(fix_numeric_key<T>);
    if constexpr (std::is_same_v<T, wchar_t>) {
        fix_refuse();
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                         std::is_same_v<T, unsigned char>) {
        char c;
        if (!fix_parse_character(text, c))
            fix_refuse();
        return static_cast<T>(c);
    } else {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            // Exactly when the text is an integer in the key's range.
            if constexpr (std::is_signed_v<T>) {
                long long v;
                if (fix_parse_integer(text, v) && v >= std::numeric_limits<T>::min() &&
                    v <= std::numeric_limits<T>::max())
                    return static_cast<T>(v);
            } else {
                unsigned long long v;
                if (fix_parse_unsigned(text, v) && v <= std::numeric_limits<T>::max())
                    return static_cast<T>(v);
            }
        }
        long double v;
        if (!fix_parse_number(text, v))
            fix_refuse();
        return fix_arith<T>(v);
    }
}

// One element of a set of literal values, of type S, as a key of type T.
template <class T, class S>
struct cast_to {
    T operator()(const S& v) const
    {
        if constexpr (fix_numeric_key<T> && std::is_arithmetic_v<S>) {
            return fix_arith<T>(v);
        } else if constexpr (fix_numeric_key<T> && std::is_same_v<S, std::string>) {
            return fix_number_from_text<T>(v);
        } else if constexpr (std::is_same_v<T, fix_string_key> && std::is_same_v<S, std::string>) {
            return fix_string_key(v);
        } else if constexpr (std::is_same_v<T, obj_id> && std::is_same_v<S, obj_id>) {
            return v;
        } else if constexpr (std::is_same_v<T, obj_id> && std::is_same_v<S, std::string>) {
            return obj_id(v);
        } else {
            fix_refuse();
        }
    }
};

// A query value as a key of type T.
template <class T>
T cast(const obj_ref& value)
{
    if (!value.cls() || !value.ptr())
        fix_refuse();
    const fix_value_kind kind = fix_value_kind_of(value.cls()->clsid());
    if constexpr (fix_numeric_key<T>) {
        if (fix_is_number(kind))
            return fix_number_at<T>(kind, value.ptr());
        if (kind == fix_value_kind::string)
            return fix_number_from_text<T>(*static_cast<const std::string*>(value.ptr()));
        fix_refuse();
    } else if constexpr (std::is_same_v<T, obj_id>) {
        if (kind != fix_value_kind::object_id)
            fix_refuse();
        return *static_cast<const obj_id*>(value.ptr());
    } else if constexpr (std::is_same_v<T, fix_string_key> || std::is_same_v<T, std::string>) {
        if (kind != fix_value_kind::string)
            fix_refuse();
        return T(*static_cast<const std::string*>(value.ptr()));
    } else if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, FIxString<std::wstring, 16, wchar_t>>) {
        if (kind != fix_value_kind::wstring)
            fix_refuse();
        return T(*static_cast<const std::wstring*>(value.ptr()));
    } else {
        static_assert(sizeof(T) == 0, "not a key type");
    }
}

} // namespace trel
