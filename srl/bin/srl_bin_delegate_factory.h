#pragma once
// What application code implements to take over the serialization of chosen
// classes: applies_to picks the classes, and for every node of a serializer
// of such a class the creators of the node's kind make its delegates (or
// none). The node owns what it is given; the factory is owned by whoever
// registered it with the serializer registry.

#include <memory>
#include <string>

#include "rfx/descriptors/cls_class_base.h"
#include "srl/bin/srl_bin_fwd.h"
#include "srl/bin/nodes/srl_bin_node_delegate.h"

namespace trel {

class srl_bin_delegate_factory {
public:
    using rw_ptr = std::unique_ptr<srl_bin_node_delegate_rw>;
    using ptr_ptr = std::unique_ptr<srl_bin_node_delegate_ptr>;

    virtual ~srl_bin_delegate_factory() = default;

    virtual bool applies_to(const cls_class_base& cls) const = 0;

    virtual ptr_ptr create_ptr_delegate(srl_bin_node_class&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_class&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_map&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_map&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_primitive&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_primitive&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_ptr&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_ptr&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_ref&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_ref&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_sequence&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_sequence&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_string<std::string>&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_string<std::string>&) const { return nullptr; }
    virtual ptr_ptr create_ptr_delegate(srl_bin_node_string<std::wstring>&) const { return nullptr; }
    virtual rw_ptr create_rw_delegate(srl_bin_node_string<std::wstring>&) const { return nullptr; }
};

} // namespace trel
