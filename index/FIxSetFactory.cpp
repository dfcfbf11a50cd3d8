/*
 * Walks the key types, once to pick a set by class id, once to register serializers.
 */
#include "index/FIxSetFactory.h"

#include "srl/bin/srl_bin_reg.h"

namespace trel {

FIxSetBase* FIxSetFactory::create(const cls_base& field_class) const
{
    FIxSetBase* set = nullptr;
    for_each_fix_key([&]<class K>() {
        // Keeps the first match; a second would overwrite and leak it.
        if (!set)
            set = create<K>(field_class.clsid());
    });
    return set;
}

void FIxSetFactory::static_init()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    for_each_fix_key([&reg]<class K>() { reg.get_srl(cls_reg::get_cls<FIxSet<K>>()); });
}

} // namespace trel
