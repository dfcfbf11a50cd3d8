/*
 * Stores a smart reference as the 8-byte id of the object it refers to. Sizing never hands the
 * object on for writing, which is the main difference from the pointer node. Writing and reading
 * go to the rw delegate if there is one, and otherwise to object_id_value. Delegates are made at
 * construction and again at the end of each reconnection.
 */
#include "srl/bin/srl_bin_node_ref.h"

#include <cstring>

#include "srl/bin/object_id_value.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"

namespace trel {

void srl_bin_node_ref::kmv_class_init(trel::cls<srl_bin_node_ref>& c) { c.base<srl_bin_node>(); }

trel::cls<srl_bin_node_ref> srl_bin_node_ref::kmv_class{"trel::srl_bin_node_ref"};

srl_bin_node_ref::srl_bin_node_ref(srl_bin_node* parent, const field* f) : srl_bin_node(parent, f)
{
    create_delegate();
}

object_size srl_bin_node_ref::pre_ext(srl_bin_priv&, ptr_inserter&, const void* value) const
{
    // The referred object is not written along.
    return storage_size(value);
}

object_size srl_bin_node_ref::stored_size(const char*, std::size_t avail) const
{
    // The bound is inclusive: 8 bytes left are enough, 7 are not.
    if (avail < 8)
        throw exception_read_failed("stored reference runs past the end of the body");
    return 8;
}

void srl_bin_node_ref::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    // Runs after the base reconnection, since it judges the class the node has by then.
    check_types(reconnector);
    create_delegate();
}

void srl_bin_node_ref::check_types(srl_bin_reconnector& reconnector)
{
    if (!cls() || cls()->is_ref())
        return;
    // Only a pointer can stand in for a reference; a string member, say, is refused without asking
    // the cast rules.
    if (!cls()->is_pointer()) {
        refuse(reconnector);
        return;
    }
    // For a reference that became a pointer, report_cast records the node and goes on, accept goes
    // on silently, and report_failed refuses it.
    switch (reconnector.cast_rules().on_change(srl_cast_rules::change::ref2ptr)) {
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

void srl_bin_node_ref::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    object_id_value::write(priv, os, cls(), value);
}

void srl_bin_node_ref::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    object_id_value::read(priv, is, cls(), value);
}

bool srl_bin_node_ref::internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t) const
{
    // The returned size is not needed; the call guards the fixed 8-byte copy below by throwing on
    // a short body.
    stored_size(stored, avail);
    std::memcpy(out, stored, 8);
    return true;
}

void srl_bin_node_ref::print(std::ostream& os) const
{
    os << "   " << class_id().text() << ' ' << get_fieldname().text() << " (8)\n";
}

void srl_bin_node_ref::create_delegate() { make_delegates(*this); }

} // namespace trel
