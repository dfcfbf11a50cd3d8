#pragma once
// Root of the descriptors of raw and owning pointers to objects: the pointee
// descriptor and untyped access to the pointer's value.

#include "rfx/descriptors/cls_base.h"

namespace trel {

class cls_pointer_base : public cls_base {
public:
    static constexpr bool created_on_lookup = true;

    using cls_base::cls_base;
    ~cls_pointer_base() override;

    bool is_pointer() const override { return true; }

    // Follows the pointer field at p once per reading to the object's most
    // derived class, which continues the walk there.
    void post_expand(post_walk& walk, void* p, std::vector<post_step>& next) const override;
    // The object pointed to may be of any class derived from the pointee's.
    bool post_walk_acts() const override { return true; }

    // The pointee descriptor; null when the registered one is of another kind.
    virtual const cls_base* get_pointed_t() const = 0;
    // The address held by the pointer field at p.
    virtual const void* get(const void* p) const = 0;
    virtual void* get(void* p) const = 0;
    // Stores value in the field at p.
    virtual void reset(void* p, void* value) const = 0;
    // Empties the field at p and returns what it held, which is not freed.
    virtual void* release(void* p) const = 0;
    // Whether the field owns the object it points to (frees it with itself).
    virtual bool owning() const { return false; }
};

// The descriptor as a pointer descriptor, or null when it is of another
// kind: only that kind answers true to is_pointer, so no run-time cast is needed.
inline const cls_pointer_base* as_pointer(const cls_base* c)
{
    return c && c->is_pointer() ? static_cast<const cls_pointer_base*>(c) : nullptr;
}

} // namespace trel
