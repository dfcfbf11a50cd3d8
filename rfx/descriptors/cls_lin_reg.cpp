/*
 * Flattens registered classes and caches the results by class id. A class must pass through
 * init_cls before get_cls can return it. Flattening walks a temporary instance, because leaf
 * offsets are measured between real addresses inside an object.
 */
#include "rfx/descriptors/cls_lin_reg.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/exceptions.h"

namespace trel {

// Called when walk meets a class still on its open path. Without that stop, X holding a vector of
// X would create scratch items endlessly.
void cls_lin_factory::contains_itself(const cls_base& cls)
{
    throw exception_kmv_rfx_base("cannot flatten " + cls.clsid().text() + ": it contains itself through a container");
}

cls_lin_reg& cls_lin_reg::instance()
{
    // Never destroyed, so that a thread still serializing at exit finds it.
    static cls_lin_reg* const reg = new cls_lin_reg;
    return *reg;
}

std::unique_ptr<cls_lin> cls_lin_reg::flatten(const cls_base& cls)
{
    auto lin = std::make_unique<cls_lin>(&cls, nullptr, cls.clsid(), cls.get_version());
    void* scratch = cls.create();
    if (!scratch)
        throw exception_kmv_rfx_base("cannot flatten " + cls.clsid().text() +
                                     ": no instance can be made (abstract, or no default constructor)");
    // The scratch instance is a plain pointer, so it must be destroyed here too when flattening
    // throws, as it does for a self-containing class.
    try {
        cls_lin_factory::linearize(std::back_inserter(lin->fields()), field_name(cls.clsid()), cls, scratch, scratch);
    } catch (...) {
        cls.destroy(scratch);
        throw;
    }
    cls.destroy(scratch);
    // The walk visits bases before members whatever their place in memory: a base part at offset
    // 16 comes before a member at 8 until sorted.
    std::stable_sort(lin->fields().begin(), lin->fields().end(),
                     [](const auto& a, const auto& b) { return field::sort_by_offset(a.get(), b.get()); });
    return lin;
}

void cls_lin_reg::init_cls(const cls_base& cls)
{
    {
        std::shared_lock lock(_mutex);
        if (_classes.contains(cls.clsid()))
            return;
    }
    // Flattened without the lock: it looks up and may create descriptors.
    // When another thread stored the class meanwhile, its entry stays.
    auto lin = flatten(cls);
    std::unique_lock lock(_mutex);
    _classes.try_emplace(cls.clsid(), std::move(lin));
}

const cls_lin& cls_lin_reg::get_cls(const cls_base& cls) const
{
    std::shared_lock lock(_mutex);
    auto it = _classes.find(cls.clsid());
    if (it == _classes.end())
        throw exception_cls_lin_unknown_type(cls);
    // The reference stays valid after the lock is released, since entries live on the heap and are
    // neither replaced nor erased.
    return *it->second;
}

} // namespace trel
