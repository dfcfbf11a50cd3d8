#pragma once
// Options: a key with an owned typed value, and the ordered set of options
// that every catalogue item and every index carries.
//
// An option always has a value once it is in a set: merging or copying an
// option without one is refused (std::invalid_argument), and an option
// read without one from a message or a stored record is refused by the
// reader, so no code that walks a set ever meets an empty value.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "catalogue/option_value.h"
#include "rfx/descriptors/cls.h"

namespace trel {

class option {
public:
    static inline cls<option> kmv_class{"trel::option"};
    static void kmv_class_init(cls<option>& c);

    // The shared value to compare with: equals() is true exactly for an
    // option_value_unset.
    static const option_value_unset unset;

    // Empty key, no value.
    option() = default;
    option(std::string key, std::unique_ptr<option_value> value) : _key(std::move(key)), _value(std::move(value)) {}
    // The key with an option_value_<T> holding v.
    template <option_value_type T>
    option(std::string key, const T& v) : option(std::move(key), std::make_unique<option_value_<T>>(v))
    {
    }
    // Copies clone the value.
    option(const option& o) : _key(o._key), _value(o._value ? o._value->clone() : nullptr) {}
    option& operator=(const option& o);
    option(option&&) noexcept = default;
    option& operator=(option&&) noexcept = default;
    ~option() = default;

    const std::string& key() const { return _key; }
    // Null only for an option that was never given a value.
    const option_value* value() const { return _value.get(); }
    void key(const std::string& key) { _key = key; }
    void value(std::unique_ptr<option_value> value) { _value = std::move(value); }

private:
    // Run on an option just read: one without a value is refused.
    void check_read();

    std::string _key;
    std::unique_ptr<option_value> _value;
};

class option_set {
public:
    static inline cls<option_set> kmv_class{"trel::option_set"};
    static void kmv_class_init(cls<option_set>& c) { c.member(&option_set::_set, "_set"); }

    // A plain option_value shared for the whole run; nothing reads it.
    static const option_value no_value;

    using map_type = std::map<std::string, option>;
    using const_iterator = map_type::const_iterator;

    option_set() = default;
    // Adds every option of o in key order, so unset values are kept.
    option_set(const option_set& o);
    // Builds the copy first: a failure leaves this set as it was.
    option_set& operator=(const option_set& o);
    option_set(option_set&&) noexcept = default;
    option_set& operator=(option_set&&) noexcept = default;
    virtual ~option_set();

    // Merges one option: an unset value removes a key that is present; any
    // other value replaces the value under the key (its type may change) or
    // is inserted, and an unset value for an absent key is stored as such.
    // An option without a value raises std::invalid_argument.
    void add(const option& opt);

    // The option under the key, or null.
    const option* find(const std::string& key) const;
    // Removes the key; the number of options removed.
    std::size_t erase(const std::string& key) { return _set.erase(key); }
    std::size_t size() const { return _set.size(); }
    bool empty() const { return _set.empty(); }
    const_iterator begin() const { return _set.begin(); }
    const_iterator end() const { return _set.end(); }
    void swap(option_set& o) noexcept { _set.swap(o._set); }

    // The same keys with values that equal one another.
    bool operator==(const option_set& o) const;

private:
    map_type _set;
};

// Registered with the other option classes; it has no members.
class option_key {
public:
    static inline cls<option_key> kmv_class{"trel::option_key"};
    static void kmv_class_init(cls<option_key>&) {}
};

inline const option_value_unset option::unset{};
inline const option_value option_set::no_value{};

} // namespace trel
