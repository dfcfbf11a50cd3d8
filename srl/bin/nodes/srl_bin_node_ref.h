#pragma once
// The node of a smart reference (ref<T>): the referred object's id only; the object is
// not written along, and the object model decides what the reference is
// bound to when it is read.
// Stored as 8 bytes, the null id standing for null.

#include "srl/bin/nodes/srl_bin_node_id.h"

namespace trel {

class srl_bin_node_ref : public srl_bin_node_id {
public:
    srl_bin_node_ref() = default;
    srl_bin_node_ref(srl_bin_node* parent, const field* f);
    ~srl_bin_node_ref() override = default;

    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* value) const override;

    void create_delegate() override;

    static void kmv_class_init(trel::cls<srl_bin_node_ref>& c);
    static trel::cls<srl_bin_node_ref> kmv_class; // "trel::srl_bin_node_ref"

protected:
    const id_kind& kind() const override;
};

} // namespace trel
