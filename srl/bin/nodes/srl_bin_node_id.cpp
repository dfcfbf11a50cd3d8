/*
 * Stores a pointer-like member as the 8-byte object id of its target, while subclasses supply
 * through kind() the tests and the error text that tell the kinds apart. Reconnection binds the
 * node in the base class, then judges the member's kind by the cast rules, then makes the
 * delegate. A read-write delegate replaces write and read of live values, but the methods for
 * described values copy the bare id without asking it.
 */
#include "srl/bin/nodes/srl_bin_node_id.h"

#include <cstring>

#include "rfx/runtime/internalized_object.h"
#include "srl/bin/object_id_value.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"
#include "srl/bin/write_bytes.h"

namespace trel {

object_size srl_bin_node_id::stored_size(const char*, std::size_t avail) const
{
    if (avail < 8)
        throw exception_read_failed(kind().cut_short);
    return 8;
}

void srl_bin_node_id::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    check_types(reconnector);
    create_delegate();
}

void srl_bin_node_id::check_types(srl_bin_reconnector& reconnector)
{
    const id_kind& k = kind();
    // Without a class there is no member to compare, so the node passes unjudged.
    if (!cls() || (cls()->*k.own)())
        return;
    if (!(cls()->*k.other)()) {
        refuse(reconnector);
        return;
    }
    switch (reconnector.cast_rules().on_change(k.change)) {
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

void srl_bin_node_id::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    object_id_value::write(priv, os, cls(), value);
}

void srl_bin_node_id::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    object_id_value::read(priv, is, cls(), value);
}

bool srl_bin_node_id::internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t) const
{
    // Called for its check alone: it throws when fewer than 8 bytes are left, which keeps the copy
    // within the buffer.
    stored_size(stored, avail);
    std::memcpy(out, stored, 8);
    return true;
}

void srl_bin_node_id::print(std::ostream& os) const
{
    os << "   " << class_id().text() << ' ' << get_fieldname().text() << " (8)\n";
}

void srl_bin_node_id::clear_nodes() { layout(nullptr); }

void srl_bin_node_id::write_ext_node(srl_bin_priv&, std::ostream& os, const internalized_object& value) const
{
    char id[8] = {};
    if (!value.isnull())
        std::memcpy(id, value.data(), 8);
    write_bytes(os, id, 8);
}

void srl_bin_node_id::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    char id[8];
    // Read even when value is null, so that the stream moves past the id and the next node starts
    // at its own bytes.
    priv.read(is, id, 8);
    if (!value.isnull())
        std::memcpy(value.data(), id, 8);
}

} // namespace trel
