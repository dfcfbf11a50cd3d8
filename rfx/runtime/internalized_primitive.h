#pragma once
// Views of one primitive value inside a run-time object's buffer. A view is a
// handle with the value's type attached; it owns nothing, never allocates and
// never frees.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "rfx/descriptors/cls_primitive.h"
#include "rfx/runtime/internalized_object.h"
#include "rfx/primitive_cast.h"
#include "rfx/types/type_name.h"

namespace trel {

// An untyped view: raw byte copies in and out of the value.
class internalized_primitive_any : public internalized_object {
public:
    explicit internalized_primitive_any(const internalized_object& handle) : internalized_object(handle) {}

    // n bytes out of the value into destination, and in from source.
    void get(char* destination, std::size_t n) const { std::memcpy(destination, data(), n); }
    void set(const char* source, std::size_t n) { std::memcpy(data(), source, n); }
};

// The typed view of a value of T. The slot of a long double is 16 bytes of
// which the value uses the first 10; the view never writes the other 6.
template <primitive_type T>
class internalized_primitive : public internalized_primitive_any {
public:
    explicit internalized_primitive(const internalized_object& handle) : internalized_primitive_any(handle) {}
    ~internalized_primitive() override = default;

    // Bytes of the slot.
    virtual std::size_t size() const { return sizeof(T); }
    // Writes T's zero: false, 0, 0.0, the clock's epoch.
    virtual void init() { value(T{}); }
    virtual void clear() { init(); }
    // A primitive holds no resources.
    virtual void destroy() {}

    T value() const { return primitive_rules::load<T>(data()); }
    void value(T v) { primitive_rules::store<T>(data(), v); }
};

} // namespace trel
