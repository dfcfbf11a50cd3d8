/*
 * Sizes pointer members and gathers the objects they lead to before anything is written, pre_ext
 * for live values and pre_ext_nodes for internalized ones, while kind() tells the inherited id
 * code what sets a pointer apart from a reference.
 */
#include "srl/bin/nodes/srl_bin_node_ptr.h"

#include <cstring>

#include "rfx/runtime/ext_node_pointer.h"
#include "srl/bin/object_id_value.h"

namespace trel {

void srl_bin_node_ptr::kmv_class_init(trel::cls<srl_bin_node_ptr>& c) { c.base<srl_bin_node>(); }

trel::cls<srl_bin_node_ptr> srl_bin_node_ptr::kmv_class{"trel::srl_bin_node_ptr"};

srl_bin_node_ptr::srl_bin_node_ptr(srl_bin_node* parent, const field* f) : srl_bin_node_id(parent, f)
{
    create_delegate();
}

const srl_bin_node_id::id_kind& srl_bin_node_ptr::kind() const
{
    static const id_kind k{&cls_base::is_pointer, &cls_base::is_ref, srl_cast_rules::change::ptr2ref,
                            "stored pointer runs past the end of the body"};
    return k;
}

object_size srl_bin_node_ptr::pre_ext(srl_bin_priv& priv, ptr_inserter& out, const void* value) const
{
    if (rw_delegate())
        return rw_delegate()->pre_ext(priv, out, value);
    object_id_value::pre_ext(priv, cls(), out, value);
    return storage_size(value);
}

void srl_bin_node_ptr::reconnect_nodes(const ext_node* l) { layout(dynamic_cast<const ext_node_pointer*>(l)); }

object_size srl_bin_node_ptr::pre_ext_nodes(id_inserter& out, const internalized_object& value) const
{
    std::uint64_t id = 0;
    // A null value leaves id at 0, and id 0 inserts nothing; the size is still 8, as the null id
    // takes its bytes like any other.
    if (!value.isnull())
        std::memcpy(&id, value.data(), 8);
    if (id != 0)
        *out++ = obj_id(id);
    return 8;
}

void srl_bin_node_ptr::create_delegate() { make_delegates(*this); }

} // namespace trel
