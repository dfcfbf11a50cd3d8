/*
 * Walks a layout tree depth first, recursing through arrays and classes and handing the caller's
 * function each node it does not take apart.
 */
#include "rfx/runtime/ext_node_leaves.h"

#include "rfx/descriptors/class_member.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/types/type_desc.h"

namespace trel {

void for_each_leaf(const ext_node* node, const field_name& path,
                   const std::function<void(const field_name&, const ext_node&)>& leaf)
{
    if (!node || !node->type())
        return;
    if (const auto* a = dynamic_cast<const ext_node_array*>(node)) {
        for (std::size_t i = 0; i < a->length(); ++i)
            for_each_leaf(a->item(i), path, leaf);
        return;
    }
    if (node->type()->is_class()) {
        const auto* c = dynamic_cast<const ext_node_class*>(node);
        if (!c)
            return;
        // Bases go before members: swapping the loops would break the offset order that pairs the
        // k-th leaf of a path with its k-th stored value.
        for (const ext_node_class* b : c->bases())
            if (b && b->type())
                for_each_leaf(b, path + b->type()->id(), leaf);
        for (const auto& [member, n] : c->members())
            if (member)
                for_each_leaf(n, path + member->name(), leaf);
        return;
    }
    leaf(path, *node);
}

} // namespace trel
