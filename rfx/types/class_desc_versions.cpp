#include "rfx/types/class_desc_versions.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/types/type_desc_mapping.h"

namespace trel {

cls<ClassDescVersions> ClassDescVersions::kmv_class("trel::ClassDescVersions");

void ClassDescVersions::kmv_class_init(cls<ClassDescVersions>& c)
{
    c.member(&ClassDescVersions::_cls_id, "_cls_id");
    c.member(&ClassDescVersions::_current, "_current");
    c.member(&ClassDescVersions::_versions, "_versions");
}

namespace {

bool holds(const type_desc_set& set, const type_desc* d)
{
    for (const auto& [id, held] : set)
        if (held == d)
            return true;
    return false;
}

} // namespace

ClassDescVersions::ClassDescVersions(const ClassDescVersions& o) : _cls_id(o._cls_id), _versions(o._versions)
{
    // A copy never points into the source: its current description is the
    // one at the same place in its own sets.
    if (!o._current)
        return;
    // A copied set files each description under its own type id.
    for (const auto& [srl, set] : o._versions) {
        if (holds(set, o._current)) {
            _current = _versions.at(srl).find_class_nc(o._current->id());
            return;
        }
    }
}

ClassDescVersions& ClassDescVersions::operator=(const ClassDescVersions& o)
{
    if (this == &o)
        return *this;
    ClassDescVersions copy(o);
    std::swap(_cls_id, copy._cls_id);
    std::swap(_current, copy._current);
    _versions.swap(copy._versions);
    return *this;
}

ClassDescVersions::~ClassDescVersions() = default;

void ClassDescVersions::insert(const srl_id& id, const type_desc_set& set)
{
    type_desc_set& stored = _versions[id];
    const bool current_here = _current && holds(stored, _current);
    try {
        stored = set;
    } catch (...) {
        // The merge may have replaced the current description already.
        if (current_here)
            _current = stored.find_class_nc(_cls_id);
        throw;
    }
    _current = stored.find_class_nc(_cls_id);
    if (!_current)
        throw std::runtime_error("ClassDescVersions: no type index for class: " + _cls_id.text() +
                                 ", srl_id: " + static_cast<std::string>(id));
}

} // namespace trel
