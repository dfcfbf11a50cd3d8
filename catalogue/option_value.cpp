/*
 * Gives the option value classes their descriptors, their text form and the root's fallback
 * behaviour. One macro pass over the type table defines each descriptor and instantiates its
 * class, while str() is written out per type because the formatting differs. static_init() asks
 * the binary serializer registry for the serializer of each class it lists. A new type in the
 * table therefore also needs a str() specialization here, and its own line in static_init() if it
 * travels in messages.
 */
#include "catalogue/option_value.h"

#include <fmt/format.h>

#include "srl/bin/srl_bin_reg.h"

namespace trel {

// The root first, then the value classes in table order.
cls<option_value> option_value::kmv_class{"trel::option_value"};

// The header declares str() as specialized for each type before this instantiation, so the
// definitions further down are the ones used, and the header's extern template finds its one
// instantiation here.
#define TREL_DEFINE_OPTION_VALUE(T, name)                                                                    \
    template <>                                                                                              \
    cls<option_value_<T>> option_value_<T>::kmv_class{"trel::option_value_" name};                           \
    template class option_value_<T>;
TREL_OPTION_VALUE_TYPES(TREL_DEFINE_OPTION_VALUE)
#undef TREL_DEFINE_OPTION_VALUE

option_value::~option_value() = default;

// option_set::add takes this null for a missing value and throws std::invalid_argument, so a plain
// option_value can't enter a set that way.
std::unique_ptr<option_value> option_value::clone() const { return nullptr; }

std::string option_value::str() const { return {}; }

bool option_value::equals(const option_value&) const { return false; }

void option_value::static_init()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    reg.get_srl(cls_reg::get_cls<option_value_<bool>>());
    reg.get_srl(cls_reg::get_cls<option_value_<char>>());
    reg.get_srl(cls_reg::get_cls<option_value_<wchar_t>>());
    reg.get_srl(cls_reg::get_cls<option_value_<float>>());
    reg.get_srl(cls_reg::get_cls<option_value_<double>>());
    reg.get_srl(cls_reg::get_cls<option_value_<signed char>>());
    reg.get_srl(cls_reg::get_cls<option_value_<short>>());
    reg.get_srl(cls_reg::get_cls<option_value_<int>>());
    reg.get_srl(cls_reg::get_cls<option_value_<long>>());
    reg.get_srl(cls_reg::get_cls<option_value_<unsigned char>>());
    reg.get_srl(cls_reg::get_cls<option_value_<unsigned short>>());
    reg.get_srl(cls_reg::get_cls<option_value_<unsigned int>>());
    reg.get_srl(cls_reg::get_cls<option_value_<unsigned long>>());
    reg.get_srl(cls_reg::get_cls<option_value_<std::string>>());
}

// Integers print after the usual widening to int; floating values as "%f"
// prints them (a float is widened to double first).
template <>
std::string option_value_<bool>::str() const
{
    return value ? "true" : "false";
}
template <>
std::string option_value_<char>::str() const
{
    // Without the cast fmt would print the character itself; with it 'A' gives "65".
    return fmt::format("{}", static_cast<int>(value));
}
template <>
std::string option_value_<wchar_t>::str() const
{
    return fmt::format("{}", static_cast<int>(value));
}
template <>
std::string option_value_<float>::str() const
{
    // Six decimals drop small values: 0.0000001f gives "0.000000", so unequal values can share one
    // text.
    return fmt::format("{:f}", static_cast<double>(value));
}
template <>
std::string option_value_<double>::str() const
{
    return fmt::format("{:f}", value);
}
template <>
std::string option_value_<signed char>::str() const
{
    return fmt::format("{}", static_cast<int>(value));
}
template <>
std::string option_value_<short>::str() const
{
    return fmt::format("{}", static_cast<int>(value));
}
template <>
std::string option_value_<int>::str() const
{
    return fmt::format("{}", value);
}
template <>
std::string option_value_<long>::str() const
{
    return fmt::format("{}", value);
}
template <>
std::string option_value_<unsigned char>::str() const
{
    return fmt::format("{}", static_cast<int>(value));
}
template <>
std::string option_value_<unsigned short>::str() const
{
    return fmt::format("{}", static_cast<int>(value));
}
template <>
std::string option_value_<unsigned int>::str() const
{
    return fmt::format("{}", value);
}
template <>
std::string option_value_<unsigned long>::str() const
{
    return fmt::format("{}", value);
}
template <>
std::string option_value_<std::string>::str() const
{
    // Unquoted, so the text "true" and the bool true print alike; equals() tells them apart by
    // class.
    return value;
}
template <>
std::string option_value_<obj_id>::str() const
{
    return fmt::format("{}", value.value());
}

} // namespace trel
