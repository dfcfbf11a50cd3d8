#pragma once
// Connecting the nodes of a serializer to a layout: the children of a class
// serializer to the layout of its class, the item (key, value) nodes of a
// container node to the layout of one item of a run-time container; and
// handing each node its part of a block.
//
// A layout of a class or a fixed-size array is flattened into its leaves
// (ext_node_leaves.h): the k-th node of a path takes the k-th leaf of that
// path, so that the items of a fixed-size array, of an array of classes and
// of an array of arrays each find their own place. Any other item is one
// value, taken by the first item node.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rfx/field_name.h"
#include "rfx/runtime/ext_node.h"
#include "rfx/runtime/internalized_object.h"
#include "srl/bin/nodes/srl_bin_node.h"

namespace trel::item_layouts {

// The leaves of a layout by path, in the order of their offsets.
class leaves {
public:
    leaves(const ext_node& root, const field_name& root_path);
    // The k-th leaf of the path, or null.
    const ext_node* find(const field_name& path, std::uint32_t k) const;

private:
    std::unordered_map<std::string, std::vector<const ext_node*>> _by_path;
};

// The leaf node n takes of a layout: the leaf of n's path that n stands for
// (nodes numbered by srl_bin_node::number_same_paths), when it is a value
// of n's kind; null otherwise (n then writes its null form and drops what
// it reads).
const ext_node* leaf_for(const srl_bin_node& n, const leaves& layout);
// Connects nodes (numbered by connect) to item, the layout of one item.
// layouts becomes empty for an item that is one value, else one entry per
// node: the leaf it accepted, or null.
void connect(const std::vector<srl_bin_node*>& nodes, std::vector<const ext_node*>& layouts, const ext_node* item);
// The handle node j gets of the item block item: null where the node has no
// part of it (its value is then written in its null form, read and dropped).
internalized_object part(const std::vector<srl_bin_node*>& nodes, const std::vector<const ext_node*>& layouts,
                         const ext_node* item_layout, std::size_t j, const internalized_object& item);

} // namespace trel::item_layouts
