// Describing the classes registered in this program: a class together with
// every description its layout needs.

#include <memory>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

class_member::class_member(const mbr_base& member) : class_member(srl_id(), member) {}

class_member::class_member(const srl_id& id, const mbr_base& member)
    : _name(member.name()), _type(class_id(member.get_cls())), _type_version(member.get_cls().get_version()),
      _serializer_id(id)
{
}

type_desc_class::type_desc_class(const cls_class_base& cls) : type_desc(cls.clsid())
{
    // The class's own current version is not recorded: a description made
    // here is at the base version.
    for (const cls_base* b : cls.get_bases())
        add_base(std::make_unique<base_class>(b->clsid(), b->get_version()));
    for (const mbr_base* m : cls.get_members())
        add_member(std::make_unique<class_member>(*m));
}

type_desc_set type_desc_class::create_type_desc_set_for_class(const cls_class_base& cls)
{
    type_desc_set set;
    create_type_desc_set_for_class(cls, set);
    return set;
}

namespace {

// Files the description of a container that is the item, key or value of
// another container under the container's registered class id, the id by
// which the outer description names it.
void describe_part(const cls_base& part, type_desc_set& set)
{
    if (!part.is_sequence() && !part.is_map())
        return;
    if (set.find(part.clsid()))
        return;
    if (const auto* arr = dynamic_cast<const cls_array_base*>(&part); arr && arr->is_static()) {
        if (const cls_base* item = arr->get_item_t())
            set.add(std::make_unique<type_desc_array>(part.clsid(), item->clsid(), arr->get_sequence_size()));
    } else if (const auto* seq = dynamic_cast<const cls_sequence_base*>(&part)) {
        if (const cls_base* item = seq->get_item_t())
            set.add(std::make_unique<type_desc_sequence>(part.clsid(), item->clsid()));
    } else if (const auto* map = dynamic_cast<const cls_map_base*>(&part)) {
        const cls_base* key = map->get_key_t();
        const cls_base* value = map->get_value_t();
        if (key && value)
            set.add(std::make_unique<type_desc_map>(part.clsid(), key->clsid(), value->clsid()));
    }
}

} // namespace

void type_desc_class::create_type_desc_set_for_class(const cls_base& descriptor, type_desc_set& set)
{
    const type_desc* found = set.find_or_init(descriptor);
    if (!found && descriptor.is_class()) {
        // Filed before its bases and members are visited, so a class met
        // again is found and not followed again.
        const auto& cls = dynamic_cast<const cls_class_base&>(descriptor);
        set.add(std::make_unique<type_desc_class>(cls));
        for (const cls_base* b : cls.get_bases())
            create_type_desc_set_for_class(*b, set);
        for (const mbr_base* m : cls.get_members())
            create_type_desc_set_for_class(m->get_cls(), set);
        return;
    }
    if (const auto* map = descriptor.is_map() ? dynamic_cast<const cls_map_base*>(&descriptor) : nullptr) {
        for (const cls_base* part : {map->get_key_t(), map->get_value_t()}) {
            if (!part)
                continue;
            create_type_desc_set_for_class(*part, set);
            describe_part(*part, set);
        }
    } else if (const auto* seq =
                   descriptor.is_sequence() ? dynamic_cast<const cls_sequence_base*>(&descriptor) : nullptr) {
        if (const cls_base* item = seq->get_item_t()) {
            create_type_desc_set_for_class(*item, set);
            describe_part(*item, set);
        }
    }
}

} // namespace trel
