/*
 * Stores a smart reference as its id alone, so neither sizing pass inserts an object to be written
 * along; kind() is the pointer node's turned round, with the two descriptor tests swapped.
 */
#include "srl/bin/nodes/srl_bin_node_ref.h"

#include "rfx/runtime/ext_node_pointer.h"

namespace trel {

void srl_bin_node_ref::kmv_class_init(trel::cls<srl_bin_node_ref>& c) { c.base<srl_bin_node>(); }

trel::cls<srl_bin_node_ref> srl_bin_node_ref::kmv_class{"trel::srl_bin_node_ref"};

srl_bin_node_ref::srl_bin_node_ref(srl_bin_node* parent, const field* f) : srl_bin_node_id(parent, f)
{
    create_delegate();
}

const srl_bin_node_id::id_kind& srl_bin_node_ref::kind() const
{
    static const id_kind k{&cls_base::is_ref, &cls_base::is_pointer, srl_cast_rules::change::ref2ptr,
                            "stored reference runs past the end of the body"};
    return k;
}

object_size srl_bin_node_ref::pre_ext(srl_bin_priv&, ptr_inserter&, const void* value) const
{
    // The referred object is not written along.
    return storage_size(value);
}

void srl_bin_node_ref::reconnect_nodes(const ext_node* l) { layout(dynamic_cast<const ext_node_smartref*>(l)); }

object_size srl_bin_node_ref::pre_ext_nodes(id_inserter&, const internalized_object&) const
{
    // The size holds for a null reference too, so the value need not be looked at; nothing is
    // inserted, unlike in the pointer node.
    return 8;
}

void srl_bin_node_ref::create_delegate() { make_delegates(*this); }

} // namespace trel
