#pragma once
// Connecting the item (key, value) nodes of a container node to the layout
// of one item of a run-time container, and handing each item node its part
// of an item. An item of class type is laid out by a class node: each item
// node takes the member with its path. Any other item is one value, taken by
// the first item node.

#include <cstddef>
#include <vector>

#include "rfx/runtime/ext_node.h"
#include "rfx/runtime/internalized_object.h"
#include "srl/bin/nodes/srl_bin_node.h"

namespace trel::item_layouts {

// Connects nodes to item, the layout of one item. layouts becomes empty for
// an item that is one value, else one entry per node: the member it accepted,
// or null.
void connect(const std::vector<srl_bin_node*>& nodes, std::vector<const ext_node*>& layouts, const ext_node* item);
// The layout node n takes of member, the layout found under n's path: the
// item n stands for when member is a fixed-size array (whose items are
// stored as one node each, numbered by path_index), none when an older
// description made a fixed-size array a sequence; else member itself.
// Callers number the nodes first (srl_bin_node::number_same_paths).
const ext_node* member_for(const srl_bin_node& n, const ext_node* member);
// The handle node j gets of the item block item: null where the node has no
// part of it (its value is then written in its null form, read and dropped).
internalized_object part(const std::vector<srl_bin_node*>& nodes, const std::vector<const ext_node*>& layouts,
                         const ext_node* item_layout, std::size_t j, const internalized_object& item);

} // namespace trel::item_layouts
