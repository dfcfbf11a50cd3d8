#pragma once
// Builds serializers: a class serializer from a flattened class, one node per
// leaf field in the order of the flattened list, with nested nodes for the
// items of sequences and the keys and values of maps. The static-size and
// pointer flags are derived from the nodes made. Nothing is registered.

#include <memory>
#include <vector>

#include "rfx/descriptors/cls_lin.h"
#include "rfx/field.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

class srl_bin_factory {
public:
    // The serializer of a flattened class, its id computed; for a compiled
    // class also marked as built from the running program's class, with its
    // delegates initialised. It refers to the fields of lin, which must
    // outlive it.
    static std::unique_ptr<srl_bin_node_class> create(const cls_lin& lin);

    // Appends to out one node per field that yields one, made with parent;
    // raises dynamic (a string, sequence or map among them) and has_pointers
    // (a pointer, also inside a container), never lowers them.
    static void create(srl_bin_node* parent, std::vector<srl_bin_node*>& out, const field_list& fields,
                       bool& dynamic, bool& has_pointers);
};

} // namespace trel
