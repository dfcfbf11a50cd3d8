#pragma once
// One member of a described class: its name, the type id of its type, that
// type's version and, where known, the serializer id of the member's type.

#include <memory>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/descriptors/mbr_id.h"
#include "rfx/srl_id.h"

namespace trel {

class ext_node;
class type_desc_set;

class class_member {
public:
    class_member() = default;
    // Type first, then name.
    class_member(cls_id type, mbr_id name);
    // The description of a registered member: its name, the type id of its
    // type (sequences and maps spelt by class_id()), that type's current
    // version, and the given serializer id (all zero without one).
    explicit class_member(const mbr_base& member);
    class_member(const srl_id& id, const mbr_base& member);

    class_member(const class_member&) = default;
    class_member& operator=(const class_member&) = default;

    std::unique_ptr<class_member> clone() const { return std::make_unique<class_member>(*this); }

    const mbr_id& name() const { return _name; }
    const cls_id& type() const { return _type; }
    cls_version type_version() const { return _type_version; }
    const srl_id& serializer_id() const { return _serializer_id; }

    // Name, type and type version; the serializer id is not compared.
    bool operator==(const class_member& o) const;
    bool operator!=(const class_member& o) const { return !(*this == o); }

    // The node of the member's type, built by that type's description in
    // set; null when set does not describe the type.
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const;

    static void kmv_class_init(cls<class_member>& c);
    static cls<class_member> kmv_class; // "trel::class_member"

private:
    mbr_id _name;
    cls_id _type;
    cls_version _type_version;
    srl_id _serializer_id;
};

} // namespace trel
