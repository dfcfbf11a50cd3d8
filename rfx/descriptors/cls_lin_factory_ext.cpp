/*
 * Builds leaf fields from a layout tree, as walk does from descriptors, so a class known only by
 * its description can be flattened. One overload turns each leaf below a node into a field and
 * calls itself for container items; the other starts it at a whole class and sorts the result.
 * Item fields go into the container's own lists, which that sort does not reach.
 */
#include <algorithm>
#include <memory>

#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_leaves.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"

namespace trel {

void cls_lin_factory::linearize_ext(field_list& out, const field_name& path, const ext_node* node)
{
    for_each_leaf(node, path, [&out](const field_name& at, const ext_node& leaf) {
        const type_desc* t = leaf.type();
        const std::int64_t offset = std::int64_t(leaf.offset());
        if (t->is_pointer()) {
            out.push_back(std::make_unique<field_ptr>(at, t, offset));
        } else if (t->is_smartref()) {
            out.push_back(std::make_unique<field_ref>(at, t, offset));
        } else if (t->is_map()) {
            // The item nodes need the layout node's class and the item ids the description's; when
            // either cast fails, only this leaf is dropped.
            const auto* m = dynamic_cast<const ext_node_map*>(&leaf);
            const auto* d = dynamic_cast<const type_desc_map*>(t);
            if (!m || !d)
                return;
            auto field = std::make_unique<field_map>(at, t, offset);
            // The path restarts at the key type's id instead of extending the map's: member x of a
            // key type P::K becomes P::K::x.
            linearize_ext(field->key_fields(), field_name(d->key_type()), m->key_node());
            linearize_ext(field->value_fields(), field_name(d->value_type()), m->value_node());
            out.push_back(std::move(field));
        } else if (t->is_sequence()) {
            const auto* s = dynamic_cast<const ext_node_sequence*>(&leaf);
            const auto* d = dynamic_cast<const type_desc_sequence*>(t);
            if (!s || !d)
                return;
            auto field = std::make_unique<field_sequence>(at, t, offset);
            linearize_ext(field->fields(), field_name(d->item_type()), s->item_node());
            out.push_back(std::move(field));
        } else if (t->is_primitive()) {
            out.push_back(std::make_unique<field_primitive>(at, t, offset));
        } else if (t->is_string()) {
            out.push_back(std::make_unique<field_string>(at, t, offset));
        }
    });
}

void cls_lin_factory::linearize_ext(field_list& out, const ext_node_class& root)
{
    if (!root.type())
        return;
    linearize_ext(out, field_name(root.type()->id()), &root);
    // Leaves arrive in visiting order; the stable sort keeps that order for leaves with equal
    // offsets.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return field::sort_by_offset(a.get(), b.get()); });
}

} // namespace trel
