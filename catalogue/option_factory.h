#pragma once
// A named option default: a key and a value of T, from which an option with
// an option_value_<T> is made. Constant, so every unit may hold its own.

#include <memory>
#include <string>
#include <string_view>

#include "catalogue/option.h"

namespace trel {

template <class T>
class option_factory {
public:
    constexpr option_factory(std::string_view key, T value) : _key(key), _value(value) {}

    constexpr std::string_view key() const { return _key; }
    constexpr const T& value() const { return _value; }

    option make() const { return option(std::string(_key), std::make_unique<option_value_<T>>(_value)); }
    operator option() const { return make(); }

private:
    std::string_view _key;
    T _value;
};

} // namespace trel
