#pragma once
// What the container nodes need to know of their item (key, value) nodes.

#include <cstdint>
#include <vector>

#include "srl/bin/nodes/srl_bin_node.h"

namespace trel::node_sizes {

// A string, sequence or map node: its stored size depends on the value.
bool varies(const srl_bin_node* n);
// The sum of the nodes' fixed sizes (their storage size of no value).
std::uint64_t fixed(const std::vector<srl_bin_node*>& nodes);
// The fewest stored bytes the nodes take together.
std::uint64_t least(const std::vector<srl_bin_node*>& nodes);

} // namespace trel::node_sizes
