#include "rfx/cls_base.h"

#include "rfx/cls_reg.h"

namespace trel {

cls_base::cls_base(const std::type_info& type, const cls_id& id) : _type(&type), _described(false), _id(id)
{
    cls_reg::insert(this);
}

cls_base::cls_base(const type_desc* description, const cls_id& id)
    : _description(description), _described(true), _id(id)
{
    cls_reg::insert(this);
}

cls_base::cls_base(const cls_id& id) : _description(nullptr), _described(true), _id(id) { cls_reg::insert(this); }

cls_base::~cls_base() = default;

const void* cls_base::cast_up_base(const cls_base& target, const void* p) const
{
    return target.clsid() == _id ? p : nullptr;
}

void* cls_base::cast_up_base(const cls_base& target, void* p) const { return target.clsid() == _id ? p : nullptr; }

const void* cls_base::cast_down_base(const cls_base& derived, const void* p) const
{
    return derived.clsid() == _id ? p : nullptr;
}

void* cls_base::cast_down_base(const cls_base& derived, void* p) const { return derived.clsid() == _id ? p : nullptr; }

} // namespace trel
