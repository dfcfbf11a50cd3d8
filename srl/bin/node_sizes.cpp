/*
 * Answers size questions about a container's item nodes: whether a node's stored size depends on
 * its value, and the fixed and least totals for a list of nodes.
 */
#include "srl/bin/node_sizes.h"

#include <string>

#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"

namespace trel::node_sizes {

bool varies(const srl_bin_node* n)
{
    return dynamic_cast<const srl_bin_node_sequence*>(n) || dynamic_cast<const srl_bin_node_map*>(n) ||
           dynamic_cast<const srl_bin_node_string<std::string>*>(n) ||
           dynamic_cast<const srl_bin_node_string<std::wstring>*>(n);
}

// The entries must not be null here, whereas least() counts a null entry as 0.
std::uint64_t fixed(const std::vector<srl_bin_node*>& nodes)
{
    std::uint64_t size = 0;
    for (const srl_bin_node* n : nodes)
        size += std::uint64_t(n->storage_size(nullptr).value());
    return size;
}

std::uint64_t least(const std::vector<srl_bin_node*>& nodes)
{
    std::uint64_t size = 0;
    // Sums like 8 + 4 + 0 for a null third node.
    for (const srl_bin_node* n : nodes)
        size += n ? n->min_stored_size() : 0;
    return size;
}

} // namespace trel::node_sizes
