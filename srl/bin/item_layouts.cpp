#include "srl/bin/item_layouts.h"

#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "rfx/types/type_desc.h"

namespace trel::item_layouts {

void connect(const std::vector<srl_bin_node*>& nodes, std::vector<const ext_node*>& layouts, const ext_node* item)
{
    layouts.clear();
    if (!item || !item->type() || nodes.empty())
        return;
    if (!item->type()->is_class()) {
        nodes.front()->reconnect_nodes(item);
        return;
    }
    const auto* c = dynamic_cast<const ext_node_class*>(item);
    const cls_id& id = item->type()->id();
    srl_bin_node::number_same_paths(nodes);
    layouts.assign(nodes.size(), nullptr);
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        // The item nodes' paths start with the item's class id.
        const field_name& path = nodes[j]->get_fieldname();
        const ext_node* member =
            member_for(*nodes[j], c ? c->find(path.has_class_qualifer(id) ? path.tail(id) : path.tail()) : nullptr);
        if (!member)
            continue;
        nodes[j]->reconnect_nodes(member);
        if (nodes[j]->layout() == member)
            layouts[j] = member;
    }
}

const ext_node* member_for(const srl_bin_node& n, const ext_node* member)
{
    const bool container_node =
        dynamic_cast<const srl_bin_node_sequence*>(&n) || dynamic_cast<const srl_bin_node_map*>(&n);
    if (container_node || !member)
        return member;
    if (const auto* array = dynamic_cast<const ext_node_array*>(member)) {
        // Items of a class type are not matched yet.
        const ext_node* item = array->item(n.path_index());
        return dynamic_cast<const ext_node_class*>(item) ? nullptr : item;
    }
    if (dynamic_cast<const ext_node_sequence*>(member))
        return nullptr;
    return member;
}

internalized_object part(const std::vector<srl_bin_node*>& nodes, const std::vector<const ext_node*>& layouts,
                         const ext_node* item_layout, std::size_t j, const internalized_object& item)
{
    if (item.isnull() || j >= nodes.size())
        return internalized_object();
    if (layouts.empty()) {
        // One value: the first node's, if it accepted the item's layout.
        const bool taken = j == 0 && item_layout && nodes.front()->layout() == item_layout;
        return taken ? item : internalized_object();
    }
    return j < layouts.size() ? item.node(layouts[j]) : internalized_object();
}

} // namespace trel::item_layouts
