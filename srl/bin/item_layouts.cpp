/*
 * Matches serializer nodes to the leaves of a run-time layout, by path and by position among equal
 * paths, and later hands each node its piece of an item. connect() numbers the nodes, looks up
 * their leaves and records the accepted ones; part() relies on that record, so it needs the same
 * node order and the layouts vector that connect() filled. An empty vector stands for a one-value
 * item or for no connection, and part() tells these apart by asking the first node for its layout.
 */
#include "srl/bin/item_layouts.h"

#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_leaves.h"
#include "rfx/runtime/ext_node_pointer.h"
#include "rfx/types/type_desc.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_ref.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"

namespace trel::item_layouts {

// Leaves with equal paths gather in one vector in visiting order, and the position there is the k
// of find(). Only pointers are kept, so the layout has to outlive the index.
leaves::leaves(const ext_node& root, const field_name& root_path)
{
    for_each_leaf(&root, root_path,
                  [this](const field_name& path, const ext_node& leaf) { _by_path[path.text()].push_back(&leaf); });
}

const ext_node* leaves::find(const field_name& path, std::uint32_t k) const
{
    const auto it = _by_path.find(path.text());
    // A path the layout lacks and a k beyond its last leaf both give null, as when the stored
    // array had more items than the run-time one.
    return it != _by_path.end() && k < it->second.size() ? it->second[k] : nullptr;
}

namespace {

// Whether a leaf of the layout holds a value of the node's kind. A sequence
// node meets a fixed-size array only where an older description made the
// array a sequence; its items are then stored one node each.
bool same_kind(const srl_bin_node& n, const ext_node& leaf)
{
    const type_desc* t = leaf.type();
    if (dynamic_cast<const srl_bin_node_sequence*>(&n))
        return dynamic_cast<const ext_node_sequence*>(&leaf) != nullptr;
    if (dynamic_cast<const srl_bin_node_map*>(&n))
        return dynamic_cast<const ext_node_map*>(&leaf) != nullptr;
    if (dynamic_cast<const srl_bin_node_primitive*>(&n))
        return t && t->is_primitive();
    if (dynamic_cast<const srl_bin_node_ptr*>(&n))
        return dynamic_cast<const ext_node_pointer*>(&leaf) != nullptr;
    if (dynamic_cast<const srl_bin_node_ref*>(&n))
        return dynamic_cast<const ext_node_smartref*>(&leaf) != nullptr;
    // Any node not recognised above is taken for a string node, so a new kind of node needs its
    // own test before this line.
    return t && t->is_string();
}

} // namespace

const ext_node* leaf_for(const srl_bin_node& n, const leaves& layout)
{
    // The path index must already be set by number_same_paths(); otherwise nodes sharing a path
    // could ask for the same leaf.
    const ext_node* leaf = layout.find(n.get_fieldname(), n.path_index());
    return leaf && same_kind(n, *leaf) ? leaf : nullptr;
}

void connect(const std::vector<srl_bin_node*>& nodes, std::vector<const ext_node*>& layouts, const ext_node* item)
{
    // Cleared before the early returns, so entries of an earlier item never survive a new
    // connection.
    layouts.clear();
    if (!item || !item->type() || nodes.empty())
        return;
    const bool flattened = item->type()->is_class() || dynamic_cast<const ext_node_array*>(item);
    if (!flattened) {
        // A one-value item belongs to the first node alone; layouts stays empty, which part()
        // reads as this case.
        if (same_kind(*nodes.front(), *item))
            nodes.front()->reconnect_nodes(item);
        return;
    }
    // The item nodes' paths start with the item's type id.
    const leaves item_leaves(*item, field_name(item->type()->id()));
    // Has to precede the lookups: two nodes with the same path get 0 and 1 and so take the first
    // and second leaf of that path.
    srl_bin_node::number_same_paths(nodes);
    // Sized even when no leaf matches, so that part() does not mistake a flattened item for a
    // single value.
    layouts.assign(nodes.size(), nullptr);
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        const ext_node* leaf = leaf_for(*nodes[j], item_leaves);
        if (!leaf)
            continue;
        nodes[j]->reconnect_nodes(leaf);
        // A node may decline the leaf it is offered, so the leaf is recorded only when the node
        // reports it as its layout.
        if (nodes[j]->layout() == leaf)
            layouts[j] = leaf;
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
