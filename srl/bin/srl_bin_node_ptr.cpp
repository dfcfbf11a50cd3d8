/*
 * Stores a pointer member as the 8-byte id of the object it points to. An rw delegate, where the
 * node has one, takes over sizing, writing and reading; otherwise object_id_value does the work,
 * given the member's class. Values known only through an ext_node_pointer layout go through
 * separate methods that copy the id bytes directly.
 */
#include "srl/bin/srl_bin_node_ptr.h"

#include <cstring>

#include "rfx/ext_node_pointer.h"
#include "srl/bin/object_id_value.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"

namespace trel {

void srl_bin_node_ptr::kmv_class_init(trel::cls<srl_bin_node_ptr>& c) { c.base<srl_bin_node>(); }

trel::cls<srl_bin_node_ptr> srl_bin_node_ptr::kmv_class{"trel::srl_bin_node_ptr"};

srl_bin_node_ptr::srl_bin_node_ptr(srl_bin_node* parent, const field* f) : srl_bin_node(parent, f)
{
    create_delegate();
}

object_size srl_bin_node_ptr::pre_ext(srl_bin_priv& priv, ptr_inserter& out, const void* value) const
{
    // The delegate that will write the value also sizes it, so both answers come from the same
    // code.
    if (rw_delegate())
        return rw_delegate()->pre_ext(priv, out, value);
    object_id_value::pre_ext(priv, cls(), out, value);
    return storage_size(value);
}

object_size srl_bin_node_ptr::stored_size(const char*, std::size_t avail) const
{
    // With exactly 8 bytes left the pointer fits; with 7 this throws.
    if (avail < 8)
        throw exception_read_failed("stored pointer runs past the end of the body");
    return 8;
}

void srl_bin_node_ptr::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    // Checked like a reference node, so that a member that changed kind is
    // reported at reconnection rather than failing at every read.
    check_types(reconnector);
    // Made anew last, for the node as reconnection has left it.
    create_delegate();
}

void srl_bin_node_ptr::check_types(srl_bin_reconnector& reconnector)
{
    // A node without a class has nothing to compare.
    if (!cls() || cls()->is_pointer())
        return;
    // A member that is neither pointer nor reference is refused outright; the cast rules are asked
    // only about a pointer that became a reference.
    if (!cls()->is_ref()) {
        refuse(reconnector);
        return;
    }
    switch (reconnector.cast_rules().on_change(srl_cast_rules::change::ptr2ref)) {
    case srl_cast_rules::outcome::report_cast:
        reconnector.node_cast(this);
        break;
    case srl_cast_rules::outcome::accept:
        break;
    case srl_cast_rules::outcome::report_failed:
        refuse(reconnector);
        break;
    }
}

void srl_bin_node_ptr::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    object_id_value::write(priv, os, cls(), value);
}

void srl_bin_node_ptr::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    object_id_value::read(priv, is, cls(), value);
}

bool srl_bin_node_ptr::internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t) const
{
    // Called for its check alone: it throws before the copy could read past the stored bytes.
    stored_size(stored, avail);
    std::memcpy(out, stored, 8);
    return true;
}

void srl_bin_node_ptr::print(std::ostream& os) const
{
    os << "   " << class_id().text() << ' ' << get_fieldname().text() << " (8)\n";
}

void srl_bin_node_ptr::clear_nodes() { layout(nullptr); }

// The cast gives null for a layout of another kind, which leaves the node as clear_nodes does.
void srl_bin_node_ptr::reconnect_nodes(const ext_node* l) { layout(dynamic_cast<const ext_node_pointer*>(l)); }

object_size srl_bin_node_ptr::pre_ext_nodes(id_inserter& out, const internalized_object& value) const
{
    // Stays 0 for a null value: no id is handed out, yet 8 bytes are still counted, because
    // write_ext_node writes 8 zero bytes for it.
    std::uint64_t id = 0;
    if (!value.isnull())
        std::memcpy(&id, value.data(), 8);
    if (id != 0)
        *out++ = obj_id(id);
    return 8;
}

void srl_bin_node_ptr::write_ext_node(srl_bin_priv&, std::ostream& os, const internalized_object& value) const
{
    char id[8] = {};
    if (!value.isnull())
        std::memcpy(id, value.data(), 8);
    os.write(id, 8);
}

void srl_bin_node_ptr::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    char id[8];
    // Read even when value is null, so that the stream moves past the id and the next value starts
    // in the right place.
    priv.read(is, id, 8);
    if (!value.isnull())
        std::memcpy(value.data(), id, 8);
}

void srl_bin_node_ptr::create_delegate() { make_delegates(*this); }

} // namespace trel
