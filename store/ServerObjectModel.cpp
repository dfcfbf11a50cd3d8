#include "store/ServerObjectModel.h"

#include "store/ObjectInfo.h"
#include "srl/object_meta.h"

namespace trel {

namespace {

const ObjectInfo* as_object_info(const obj_ref& r)
{
    if (!r.ptr() || r.cls() != &ObjectInfo::kmv_class)
        return nullptr;
    return static_cast<const ObjectInfo*>(r.ptr());
}

} // namespace

ServerObjectModel::~ServerObjectModel() = default;

const object_meta* ServerObjectModel::do_externalize(const obj_ref& r)
{
    const ObjectInfo* info = as_object_info(r);
    if (!info)
        return nullptr;
    // One header per thread: a header shared by every thread would carry
    // another thread's id by the time it is written.
    thread_local object_meta header{obj_id::null(), obj_version::base_version()};
    header.id(info->id());
    return &header;
}

obj_ref ServerObjectModel::request(obj_ref& expected, const obj_id&)
{
    expected = obj_ref::null();
    return expected;
}

obj_id ServerObjectModel::objectid(const obj_ref& r)
{
    const ObjectInfo* info = as_object_info(r);
    return info ? info->id() : obj_id::null();
}

} // namespace trel
