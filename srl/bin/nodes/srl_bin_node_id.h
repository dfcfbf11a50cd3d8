#pragma once
// What the nodes of raw pointers and of smart references share: both store
// the target's object id as 8 bytes, the null id standing for null, and
// accept a member of the other kind as the cast rules allow.

#include "srl/bin/nodes/srl_bin_node.h"
#include "srl/srl_cast_rules.h"

namespace trel {

class srl_bin_node_id : public srl_bin_node {
public:
    // Values of classes known only from a description.
    void clear_nodes() override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    object_size storage_size(const void*) const override { return 8; }
    object_size stored_size(const char* stored, std::size_t avail) const override;
    // The base reconnection, then check_types, so that a member that changed
    // kind is reported at reconnection rather than failing at every read.
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    void write(srl_bin_priv&, std::ostream&, const void* value) const override;
    void read(srl_bin_priv&, std::istream&, void* value) const override;
    // The 8 stored bytes as an obj_id; index is not used.
    bool internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t index) const override;
    void print(std::ostream&) const override;
    std::uint64_t min_stored_size() const override { return 8; }
    void check_form() const override {}

    // Accepts a member of the node's own kind, and one of the other kind as
    // the cast rules allow.
    void check_types(srl_bin_reconnector& reconnector);

    virtual void create_delegate() = 0;

protected:
    // The node's own kind of member, the other kind it may be cast from, and
    // the text of a stored id cut short.
    struct id_kind {
        bool (cls_base::*own)() const;
        bool (cls_base::*other)() const;
        srl_cast_rules::change change;
        const char* cut_short;
    };

    srl_bin_node_id() = default;
    srl_bin_node_id(srl_bin_node* parent, const field* f) : srl_bin_node(parent, f) {}

    virtual const id_kind& kind() const = 0;
};

} // namespace trel
