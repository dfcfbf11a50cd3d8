#pragma once
// A typed view over one string value constructed in place inside a run-time
// object's buffer. The view owns nothing; init() and destroy() construct and
// destruct the string in place.

#include <new>
#include <string>

#include "rfx/runtime/internalized_object.h"

namespace trel {

template <class S>
class internalized_string : public internalized_object {
public:
    explicit internalized_string(const internalized_object& handle) : internalized_object(handle) {}
    // Leaves the value alone.
    ~internalized_string() override = default;

    // Length 0, capacity kept.
    virtual void clear() { value().clear(); }
    // Constructs an empty string in place.
    virtual void init() { ::new (static_cast<void*>(data())) S(); }
    // Destructs the string in place, freeing what it owns.
    virtual void destroy() { value().~S(); }

    S& value() { return *std::launder(reinterpret_cast<S*>(data())); }
    const S& value() const { return *std::launder(reinterpret_cast<const S*>(data())); }
};

} // namespace trel
