#include "catalogue/option.h"

#include <stdexcept>
#include <typeinfo>

#include "srl/srl_exceptions.h"

namespace trel {

void option::kmv_class_init(cls<option>& c)
{
    c.member(&option::_key, "key");
    c.member(&option::_value, "value");
    c.set_post_internalize(&option::check_read);
}

void option::check_read()
{
    // Every merge and copy works on the value, and peers send options
    // without one only by mistake or malice. A plain option_value is no
    // value either: it has no copy.
    if (!_value)
        throw exception_read_failed("option without a value: '" + _key + "'");
    const option_value& value = *_value;
    if (typeid(value) == typeid(option_value))
        throw exception_read_failed("option without a value: '" + _key + "'");
}

option& option::operator=(const option& o)
{
    if (this != &o) {
        std::unique_ptr<option_value> v = o._value ? o._value->clone() : nullptr;
        _key = o._key;
        _value = std::move(v);
    }
    return *this;
}

option_set::option_set(const option_set& o)
{
    for (const auto& [key, opt] : o._set)
        add(opt);
}

option_set& option_set::operator=(const option_set& o)
{
    if (this != &o) {
        option_set copy(o);
        swap(copy);
    }
    return *this;
}

option_set::~option_set() = default;

void option_set::add(const option& opt)
{
    // A plain option_value has no copy, so it counts as no value.
    std::unique_ptr<option_value> v = opt.value() ? opt.value()->clone() : nullptr;
    if (!v)
        throw std::invalid_argument("option without a value: '" + opt.key() + "'");
    auto it = _set.find(opt.key());
    // Asked of the option's value: true exactly for an unset value.
    if (v->equals(option::unset)) {
        if (it != _set.end()) {
            _set.erase(it);
            return;
        }
    } else if (it != _set.end()) {
        it->second.key(opt.key());
        it->second.value(std::move(v));
        return;
    }
    _set.emplace(opt.key(), option(opt.key(), std::move(v)));
}

const option* option_set::find(const std::string& key) const
{
    auto it = _set.find(key);
    return it == _set.end() ? nullptr : &it->second;
}

bool option_set::operator==(const option_set& o) const
{
    if (_set.size() != o._set.size())
        return false;
    for (auto a = _set.begin(), b = o._set.begin(); a != _set.end(); ++a, ++b) {
        if (a->first != b->first || !a->second.value() || !b->second.value() ||
            !a->second.value()->equals(*b->second.value()))
            return false;
    }
    return true;
}

} // namespace trel
