#pragma once
// One flattened class: the leaves of its objects sorted by their offset, the
// order in which the binary format writes an object's body.

#include <utility>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/field.h"

namespace trel {

class type_desc_class;

class cls_lin {
public:
    // A class flattened from its registered descriptor has no description;
    // one flattened from a run-time layout has a description and may have no
    // descriptor.
    cls_lin(const cls_base* cls, const type_desc_class* description, cls_id id, cls_version version)
        : _cls(cls), _description(description), _id(std::move(id)), _version(version)
    {
    }
    cls_lin(const cls_lin&) = delete;
    cls_lin& operator=(const cls_lin&) = delete;

    const cls_base* cls() const { return _cls; }
    const type_desc_class* description() const { return _description; }
    const cls_id& clsid() const { return _id; }
    cls_version version() const { return _version; }

    field_list& fields() { return _fields; }
    const field_list& fields() const { return _fields; }

private:
    const cls_base* _cls;
    const type_desc_class* _description;
    cls_id _id;
    cls_version _version;
    field_list _fields;
};

} // namespace trel
