#pragma once
// The index of one field of one class: it owns the field-index set that
// holds the field's (value, object id) pairs.
//
// Only what the field-index sets use of it is here so far: the indexed
// field's path and type, and the class descriptor through which a set refers
// to its field index. The field index itself (its options, status, file, bulk
// build and upkeep, and its stored members) is built on this class; nothing
// of it is stored yet, so its members may still be laid out anew.

#include "rfx/cls.h"
#include "rfx/cls_id.h"
#include "rfx/field_name.h"

namespace trel {

class FieldIndex {
public:
    static inline cls<FieldIndex> kmv_class{"trel::FieldIndex"};
    static void kmv_class_init(cls<FieldIndex>&) {}

    FieldIndex() = default;
    FieldIndex(const cls_id& field_type, const field_name& name) : _field_clsid(field_type), _field_name(name) {}
    virtual ~FieldIndex() = default;

    // The class id of the indexed field's type.
    const cls_id& fieldtype() const { return _field_clsid; }
    // The path of the indexed field.
    const field_name& fieldname() const { return _field_name; }

private:
    cls_id _field_clsid;
    field_name _field_name;
};

} // namespace trel
