#pragma once
// Typed option values: the polymorphic root option_value, one class
// option_value_<T> per value type, and option_value_unset, the value that
// asks for an option's removal.
//
// The class ids are those peers exchange: "trel::option_value_" followed by
// the type's name in the table below. The object id variant keeps the
// namespace macro in its id, "trel::option_value___KMV_NS__::obj_id".

#include <memory>
#include <string>
#include <type_traits>

#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class option_value {
public:
    static cls<option_value> kmv_class; // "trel::option_value"
    static void kmv_class_init(cls<option_value>&) {}

    virtual ~option_value();
    // A new copy; a plain option_value has none.
    virtual std::unique_ptr<option_value> clone() const;
    // The value as text; empty for a plain option_value.
    virtual std::string str() const;
    // Same concrete class and equal values (IEEE equality for floating
    // values, so a NaN equals nothing). A plain option_value equals nothing.
    virtual bool equals(const option_value& other) const;

    // Builds the serializers of the value classes that travel in messages
    // (every one but the object id variant) before the first message.
    static void static_init();
};

// One value of type T, reflected as the member "value".
template <class T>
class option_value_ : public option_value {
public:
    static cls<option_value_> kmv_class;
    static void kmv_class_init(cls<option_value_>& c)
    {
        c.template base<option_value>();
        c.member(&option_value_::value, "value");
    }

    option_value_() = default;
    explicit option_value_(const T& v) : value(v) {}

    std::unique_ptr<option_value> clone() const override { return std::make_unique<option_value_>(value); }
    // Integers in decimal after widening to int (a char is signed, so its
    // code prints as a signed number), 64-bit integers in full, floating
    // values in fixed notation with six decimals, texts as they are, an
    // object id as its 64-bit number.
    std::string str() const override;
    bool equals(const option_value& other) const override
    {
        const auto* o = dynamic_cast<const option_value_*>(&other);
        return o && o->value == value;
    }

    T value{};
};

// The value of an option that asks for the option's removal.
class option_value_unset : public option_value {
public:
    static inline cls<option_value_unset> kmv_class{"trel::option_value_unset"};
    static void kmv_class_init(cls<option_value_unset>& c) { c.base<option_value>(); }

    std::unique_ptr<option_value> clone() const override { return std::make_unique<option_value_unset>(); }
    std::string str() const override { return "<unset>"; }
    bool equals(const option_value& other) const override
    {
        return dynamic_cast<const option_value_unset*>(&other) != nullptr;
    }
};

// The fifteen value classes, in the order in which they register.
#define TREL_OPTION_VALUE_TYPES(X)                                                                           \
    X(bool, "bool")                                                                                          \
    X(char, "char")                                                                                          \
    X(wchar_t, "wchar_t")                                                                                    \
    X(float, "float")                                                                                        \
    X(double, "double")                                                                                      \
    X(signed char, "int8_t")                                                                                 \
    X(short, "int16_t")                                                                                      \
    X(int, "int32_t")                                                                                        \
    X(long, "int64_t")                                                                                       \
    X(unsigned char, "uint8_t")                                                                              \
    X(unsigned short, "uint16_t")                                                                            \
    X(unsigned int, "uint32_t")                                                                              \
    X(unsigned long, "uint64_t")                                                                             \
    X(std::string, "std::string")                                                                            \
    X(obj_id, "__KMV_NS__::obj_id")

// The types that have a value class.
#define TREL_OPTION_VALUE_TYPE_TEST(T, name) std::is_same_v<V, T> ||
template <class V>
concept option_value_type = TREL_OPTION_VALUE_TYPES(TREL_OPTION_VALUE_TYPE_TEST) false;
#undef TREL_OPTION_VALUE_TYPE_TEST

#define TREL_DECLARE_OPTION_VALUE(T, name)                                                                   \
    template <>                                                                                              \
    cls<option_value_<T>> option_value_<T>::kmv_class;                                                       \
    template <>                                                                                              \
    std::string option_value_<T>::str() const;                                                               \
    extern template class option_value_<T>;
TREL_OPTION_VALUE_TYPES(TREL_DECLARE_OPTION_VALUE)
#undef TREL_DECLARE_OPTION_VALUE

} // namespace trel
