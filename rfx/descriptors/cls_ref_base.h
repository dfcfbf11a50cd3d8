#pragma once
// Root of the descriptors of smart references (ref<T>).

#include "rfx/descriptors/cls_base.h"

namespace trel {

class ref_base;

class cls_ref_base : public cls_base {
public:
    static constexpr bool created_on_lookup = true;

    using cls_base::cls_base;
    ~cls_ref_base() override;

    bool is_ref() const override { return true; }

    // The descriptor of the target type; null when the registered one is of
    // another kind.
    virtual const cls_base* get_pointed_t() const = 0;
    // The reference at p seen as its ref_base.
    virtual ref_base* get_ref_base(void* p) const = 0;
    virtual const ref_base* get_ref_base(const void* p) const = 0;
};

// The descriptor as a ref descriptor, or null when it is of another
// kind: only that kind answers true to is_ref, so no run-time cast is needed.
inline const cls_ref_base* as_ref(const cls_base* c)
{
    return c && c->is_ref() ? static_cast<const cls_ref_base*>(c) : nullptr;
}

} // namespace trel
