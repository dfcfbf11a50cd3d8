#include <algorithm>
#include <memory>

#include "rfx/descriptors/class_member.h"
#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"

namespace trel {

void cls_lin_factory::linearize_ext(field_list& out, const field_name& path, const ext_node* node)
{
    if (!node || !node->type())
        return;
    const type_desc* t = node->type();
    const std::int64_t offset = std::int64_t(node->offset());
    if (t->is_pointer()) {
        out.push_back(std::make_unique<field_ptr>(path, t, offset));
    } else if (t->is_smartref()) {
        out.push_back(std::make_unique<field_ref>(path, t, offset));
    } else if (t->is_class()) {
        const auto* c = dynamic_cast<const ext_node_class*>(node);
        if (!c)
            return;
        for (const ext_node_class* b : c->bases())
            if (b && b->type())
                linearize_ext(out, path + b->type()->id(), b);
        for (const auto& [member, n] : c->members())
            if (member)
                linearize_ext(out, path + member->name(), n);
    } else if (t->is_map()) {
        const auto* m = dynamic_cast<const ext_node_map*>(node);
        const auto* d = dynamic_cast<const type_desc_map*>(t);
        if (!m || !d)
            return;
        auto leaf = std::make_unique<field_map>(path, t, offset);
        linearize_ext(leaf->key_fields(), field_name(d->key_type()), m->key_node());
        linearize_ext(leaf->value_fields(), field_name(d->value_type()), m->value_node());
        out.push_back(std::move(leaf));
    } else if (const auto* a = dynamic_cast<const ext_node_array*>(node)) {
        // As a compiled fixed-size array: one leaf per item under the
        // array's path, no count.
        for (std::size_t i = 0; i < a->length(); ++i)
            linearize_ext(out, path, a->item(i));
    } else if (t->is_sequence()) {
        const auto* s = dynamic_cast<const ext_node_sequence*>(node);
        const auto* d = dynamic_cast<const type_desc_sequence*>(t);
        if (!s || !d)
            return;
        auto leaf = std::make_unique<field_sequence>(path, t, offset);
        linearize_ext(leaf->fields(), field_name(d->item_type()), s->item_node());
        out.push_back(std::move(leaf));
    } else if (t->is_primitive()) {
        out.push_back(std::make_unique<field_primitive>(path, t, offset));
    } else if (t->is_string()) {
        out.push_back(std::make_unique<field_string>(path, t, offset));
    }
}

void cls_lin_factory::linearize_ext(field_list& out, const ext_node_class& root)
{
    if (!root.type())
        return;
    linearize_ext(out, field_name(root.type()->id()), &root);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return field::sort_by_offset(a.get(), b.get()); });
}

} // namespace trel
