#include "srl/bin/item_layouts.h"

#include "rfx/runtime/ext_node_class.h"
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
    layouts.assign(nodes.size(), nullptr);
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        // The item nodes' paths start with the item's class id.
        const field_name& path = nodes[j]->get_fieldname();
        const ext_node* member = c ? c->find(path.has_class_qualifer(id) ? path.tail(id) : path.tail()) : nullptr;
        if (!member)
            continue;
        nodes[j]->reconnect_nodes(member);
        if (nodes[j]->layout() == member)
            layouts[j] = member;
    }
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
