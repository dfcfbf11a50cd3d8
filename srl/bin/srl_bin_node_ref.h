#pragma once
// The node of a smart reference (ref<T>): the referred object's id only; the object is
// not written along, and the object model decides what the reference is
// bound to when it is read.
// Stored as 8 bytes, the null id standing for null.

#include "srl/bin/srl_bin_node.h"

namespace trel {

class srl_bin_node_ref : public srl_bin_node {
public:
    srl_bin_node_ref() = default;
    srl_bin_node_ref(srl_bin_node* parent, const field* f);
    ~srl_bin_node_ref() override = default;

    // Values of classes known only from a description.
    void clear_nodes() override;
    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* value) const override;
    object_size storage_size(const void*) const override { return 8; }
    object_size stored_size(const char* stored, std::size_t avail) const override;
    // The base reconnection, then check_types.
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    void write(srl_bin_priv&, std::ostream&, const void* value) const override;
    void read(srl_bin_priv&, std::istream&, void* value) const override;
    // The 8 stored bytes as an obj_id; index is not used.
    bool internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t index) const override;
    void print(std::ostream&) const override;
    std::uint64_t min_stored_size() const override { return 8; }
    void check_form() const override {}

    // Accepts a reference member, and a pointer member as the cast rules allow.
    virtual void check_types(srl_bin_reconnector& reconnector);

    void create_delegate();

    static void kmv_class_init(trel::cls<srl_bin_node_ref>& c);
    static trel::cls<srl_bin_node_ref> kmv_class; // "trel::srl_bin_node_ref"
};

} // namespace trel
