#pragma once
// The root of a serializer: one class in one version. Its children are the
// nodes of the class's leaf fields in the order of their position in the
// object; it writes and reads object bodies by walking them, carries the
// serializer id that names this binary form, and lets code that holds only
// stored bytes pull single field values out of a body.
//
// A serializer read back (from a peer or a stored registry) has no run-time
// class until reconnect(srl_bin_reg&) binds it and its nodes to the classes
// of the running program. Reconnection records what it found (casts, lost
// fields, failures, unknown types) instead of raising it; the report stays
// with the serializer.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "rfx/descriptors/cls_id.h"
#include "srl/bin/nodes/srl_bin_node.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_cast_rules.h"
#include "rfx/srl_id.h"

namespace trel {

class type_desc_class;

class srl_bin_node_class : public srl_bin_node, public srl_bin_reconnector {
public:
    using node_set = std::set<const srl_bin_node*>;

    // Empty, as a serializer read back starts: no class, id zero.
    srl_bin_node_class();
    // For a class known only from its description.
    explicit srl_bin_node_class(const type_desc_class& desc);
    // For a compiled class; runtime_class marks a serializer built from the
    // running program's own class (the registry files those by class id).
    srl_bin_node_class(const cls_base& cls, bool runtime_class);
    // Destroys the children.
    ~srl_bin_node_class() override;

    // Values of classes known only from a description.
    // Forgets the layout, and the children theirs.
    void clear_nodes() override;
    // Connects the children to the members of a class layout of the
    // serializer's class id; a child that finds no member, or does not
    // accept it, writes its null form and drops what it reads. Refuses a
    // malformed tree as reconnect does.
    void reconnect_nodes(const ext_node* layout) override;
    bool has_nodes_connected() const override { return layout() != nullptr; }
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    // Bodies of compiled objects.
    object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* object) const override;
    object_size storage_size(const void* object) const override;
    object_size stored_size(const char* stored, std::size_t avail) const override;
    void write(srl_bin_priv&, std::ostream&, const void* object) const override;
    // A null object reads and drops the body.
    void read(srl_bin_priv&, std::istream&, void* object) const override;
    void print(std::ostream&) const override;
    void update_parents(srl_bin_node* parent) override;
    std::vector<srl_bin_node*> child_nodes() const override { return _nodes; }
    void release_nodes() override { _nodes.clear(); }

    // Reconnects the whole serializer to the running program's classes:
    // refuses a malformed tree (check_tree), rebuilds the parent links,
    // finds the class and its version handler, then reconnects every child.
    // Reports of an earlier reconnection stay.
    virtual void reconnect(srl_bin_reg& reg);
    // The serializer's own step: finds the class.
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    // One chain step with class_id, one with the class version, then every
    // child.
    virtual void calc_hash(const cls_id& class_id, unsigned char* digest) const;
    using srl_bin_node::calc_hash;
    using srl_bin_node::extract_item_count;

    const std::vector<const ext_node*>& child_layouts() const { return _child_layouts; }

    void node_cast(srl_bin_node* n) override { _cast.push_back(n); }
    void node_renamed(srl_bin_node* n) override { _renamed.push_back(n); }
    void node_failed(srl_bin_node* n) override { _failed.push_back(n); }
    void node_lost(srl_bin_node* n) override { _lost.push_back(n); }
    void type_unknown(srl_bin_node* n) override { _unknown.push_back(n); }
    srl_cast_rules cast_rules() const override { return _cast_rules; }
    void cast_rules(srl_cast_rules rules) override { _cast_rules = rules; }
    // A failed node or an unknown type.
    bool reconnect_failed() const override { return !_failed.empty() || !_unknown.empty(); }
    // A cast, a rename or a lost field.
    bool reconnect_warned() const override { return !_cast.empty() || !_renamed.empty() || !_lost.empty(); }
    std::string reconnect_message() const override;
    const trel::version_handler* version_handler() const override { return _version_handler; }

    // Refuses with exception_read_failed a tree read back that cannot be
    // served: a missing child, a node that is a child twice (or its own
    // ancestor), a node of a kind that cannot be a child, nesting deeper
    // than max_depth, a primitive size no primitive has, or a static-size
    // claim for items of varying size. reconnect and reconnect_nodes run it;
    // whoever uses a tree read back otherwise (stored_size, extract) runs
    // it first.
    void check_tree() const;

    std::vector<srl_bin_node*>& nodes() { return _nodes; }
    const std::vector<srl_bin_node*>& nodes() const { return _nodes; }
    bool nodes_have_static_size() const { return _nodes_have_static_size; }
    void nodes_have_static_size(bool on) { _nodes_have_static_size = on; }
    bool nodes_have_pointers() const { return _nodes_have_pointers; }
    void nodes_have_pointers(bool on) { _nodes_have_pointers = on; }
    const srl_id& id() const { return _id; }
    bool runtime_class() const { return _runtime_class; }
    void calc_class_hash();
    // The id the same nodes give at another class version: what id() would
    // be, had the serializer been built for that version. Costs one pass
    // over the nodes, as calc_class_hash.
    srl_id id_at_version(cls_version version) const;

    void create_delegate();
    void init_delegates() { init_own_delegates(); }

    // The direct children whose path holds path as whole components.
    node_set get_node(const field_name& path) const;
    // On a stored body of avail bytes: the item count of node (a direct
    // child; 1 for a leaf that is not a container or string), 0 when node
    // is not a child.
    std::uint64_t extract_item_count(const srl_bin_node* node, const char* body, std::size_t avail) const;
    // Copies value index of node's stored form into out (of the node's
    // value type); false when node is not a child or delivers nothing.
    bool extract(const srl_bin_node* node, const char* body, std::size_t avail, void* out,
                 std::uint64_t index) const;

    const std::vector<srl_bin_node*>& cast_nodes() const { return _cast; }
    const std::vector<srl_bin_node*>& renamed_nodes() const { return _renamed; }
    const std::vector<srl_bin_node*>& failed_nodes() const { return _failed; }
    const std::vector<srl_bin_node*>& lost_nodes() const { return _lost; }
    const std::vector<srl_bin_node*>& unknown_nodes() const { return _unknown; }

    static void kmv_class_init(trel::cls<srl_bin_node_class>& c);
    static trel::cls<srl_bin_node_class> kmv_class; // "trel::srl_bin_node_class"

private:
    // The offset of node in the body, or none.
    bool find_in_body(const srl_bin_node* node, const char* body, std::size_t avail, std::size_t& offset) const;

    // Reflected, in this order.
    std::vector<srl_bin_node*> _nodes;
    bool _nodes_have_static_size = false;
    bool _nodes_have_pointers = true;
    srl_id _id;

    bool _runtime_class = false;
    std::vector<srl_bin_node*> _cast;
    std::vector<srl_bin_node*> _renamed;
    std::vector<srl_bin_node*> _failed;
    std::vector<srl_bin_node*> _lost;
    std::vector<srl_bin_node*> _unknown;
    srl_cast_rules _cast_rules;
    std::vector<const ext_node*> _child_layouts;
    const trel::version_handler* _version_handler = nullptr;
};

} // namespace trel
