#pragma once
// The serializer registry. For now it holds only what the serializer nodes
// ask of it: the delegate factories that application code registers. The
// process-wide instance serves every serializer that is given no other.
//
// Delegate factories may be added while other threads build serializers, so
// the set is guarded by a shared mutex.

#include <set>
#include <shared_mutex>

#include "rfx/cls_class_base.h"
#include "srl/bin/srl_bin_delegate_factory.h"

namespace trel {

class srl_bin_reg {
public:
    srl_bin_reg() = default;
    srl_bin_reg(const srl_bin_reg&) = delete;
    srl_bin_reg& operator=(const srl_bin_reg&) = delete;
    // Delegate factories are not destroyed.
    virtual ~srl_bin_reg();

    // Made on the first call; lives until the process ends.
    static srl_bin_reg& instance();

    // No duplicates; the registry does not own the factory.
    void add_delegate_factory(srl_bin_delegate_factory* f);
    void remove_delegate_factory(srl_bin_delegate_factory* f);
    // The first factory in address order that applies to the class, or null.
    srl_bin_delegate_factory* get_delegate_factory(const cls_class_base& cls) const;

private:
    mutable std::shared_mutex _delegate_mutex;
    std::set<srl_bin_delegate_factory*> _delegate_factories;
};

} // namespace trel
