#pragma once
// Flattening the layout tree of a class known only from its description into
// leaves, with the same paths as the flattening of a compiled class, so that
// a described class and the compiled class it describes give the same
// serializer. Offsets are the layout nodes' offsets in their block.

#include "rfx/ext_node.h"
#include "rfx/field.h"
#include "rfx/field_name.h"

namespace trel {

// Appends to out the leaves of the value laid out by node, with paths built
// from path: pointers, smart references, primitives and strings as leaves;
// sequences and maps as leaves whose item (key, value) fields are the leaves
// of the item node from the root path of the item's type id; classes
// dissolved into their bases (path plus the base's class id) and members
// (path plus the member name). Nodes of no description add nothing.
void linearize_ext(field_list& out, const field_name& path, const ext_node* node);

// The leaves of a whole layout from the root path of its type id, sorted by
// offset: what a serializer for the layout is built from.
void linearize_ext(field_list& out, const ext_node_class& root);

} // namespace trel
