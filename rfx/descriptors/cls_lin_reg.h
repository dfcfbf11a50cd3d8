#pragma once
// The process-wide cache of flattened classes, keyed by class id. The binary
// serializer flattens a class when it first needs its serializer; that can
// happen on any thread (classes that clients define), so the cache is guarded
// by a shared mutex: lookups share it, a new entry takes it alone. A class is
// flattened at most once; its entry and leaves stay until the process ends.

#include <map>
#include <memory>
#include <shared_mutex>

#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_lin.h"

namespace trel {

class cls_lin_reg {
public:
    static cls_lin_reg& instance();

    // Flattens cls unless its class id is already in the registry, from a
    // scratch instance made with cls's create(). A class without one
    // (abstract, or no default constructor) cannot be flattened:
    // exception_kmv_rfx_base, and nothing is stored.
    void init_cls(const cls_base& cls);
    // The entry under cls's class id; exception_cls_lin_unknown_type when the
    // class was never flattened.
    const cls_lin& get_cls(const cls_base& cls) const;

private:
    cls_lin_reg() = default;

    static std::unique_ptr<cls_lin> flatten(const cls_base& cls);

    mutable std::shared_mutex _mutex;
    std::map<cls_id, std::unique_ptr<cls_lin>> _classes;
};

} // namespace trel
