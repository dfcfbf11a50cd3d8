#pragma once
// The leaves of a layout as the binary form flattens a value: pointers,
// smart references, primitives, strings, sequences and maps are leaves;
// classes dissolve into their bases (the path plus the base's class id) and
// members (the path plus the member name); fixed-size arrays into their
// items, all under the array's path. The leaves come in the order of their
// offsets in the block, so that the k-th leaf of a path is the k-th stored
// value of that path (a fixed-size array item by item, also inside the items
// of an array of classes and arrays of arrays).

#include <functional>

#include "rfx/field_name.h"

namespace trel {

class ext_node;

// Calls leaf(path, node) for every leaf of the value laid out by node, whose
// path is path. Nodes of no description add nothing.
void for_each_leaf(const ext_node* node, const field_name& path,
                   const std::function<void(const field_name&, const ext_node&)>& leaf);

} // namespace trel
