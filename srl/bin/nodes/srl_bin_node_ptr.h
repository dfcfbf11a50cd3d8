#pragma once
// The node of a raw pointer member: the pointed object is written as a record of its
// own in the same library and the pointer as that object's id; on reading,
// the pointer is queued and filled once every record has been read.
// Stored as 8 bytes, the null id standing for null.

#include "srl/bin/nodes/srl_bin_node_id.h"

namespace trel {

class srl_bin_node_ptr : public srl_bin_node_id {
public:
    srl_bin_node_ptr() = default;
    srl_bin_node_ptr(srl_bin_node* parent, const field* f);
    ~srl_bin_node_ptr() override = default;

    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* value) const override;

    void create_delegate() override;

    static void kmv_class_init(trel::cls<srl_bin_node_ptr>& c);
    static trel::cls<srl_bin_node_ptr> kmv_class; // "trel::srl_bin_node_ptr"

protected:
    const id_kind& kind() const override;
};

} // namespace trel
