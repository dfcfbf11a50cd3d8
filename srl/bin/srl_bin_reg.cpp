#include "srl/bin/srl_bin_reg.h"

#include <mutex>

namespace trel {

srl_bin_reg::~srl_bin_reg() = default;

srl_bin_reg& srl_bin_reg::instance()
{
    static srl_bin_reg reg;
    return reg;
}

void srl_bin_reg::add_delegate_factory(srl_bin_delegate_factory* f)
{
    std::unique_lock lock(_delegate_mutex);
    _delegate_factories.insert(f);
}

void srl_bin_reg::remove_delegate_factory(srl_bin_delegate_factory* f)
{
    std::unique_lock lock(_delegate_mutex);
    _delegate_factories.erase(f);
}

srl_bin_delegate_factory* srl_bin_reg::get_delegate_factory(const cls_class_base& cls) const
{
    std::shared_lock lock(_delegate_mutex);
    for (srl_bin_delegate_factory* f : _delegate_factories)
        if (f->applies_to(cls))
            return f;
    return nullptr;
}

} // namespace trel
