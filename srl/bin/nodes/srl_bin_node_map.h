#pragma once
// The node of a map member: the entry count as 8 bytes, then per entry the
// bytes of the key nodes and then of the value nodes. A map is filled
// through an insert iterator that a post-read hook commits once the
// pointers of the graph are resolved; of entries with equal keys the first
// one read stays.

#include <vector>

#include "srl/bin/nodes/srl_bin_node.h"

namespace trel {

class cls_map_base;

class srl_bin_node_map : public srl_bin_node {
public:
    srl_bin_node_map();
    srl_bin_node_map(srl_bin_node* parent, const field* f);
    // Destroys the key and value nodes.
    ~srl_bin_node_map() override;

    // Values of classes known only from a description.
    void clear_nodes() override;
    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* value) const override;
    object_size storage_size(const void* value) const override;
    object_size stored_size(const char* stored, std::size_t avail) const override;
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    void write(srl_bin_priv&, std::ostream&, const void* value) const override;
    void read(srl_bin_priv&, std::istream&, void* value) const override;
    std::uint64_t extract_item_count(const char* stored, std::size_t avail) const override;
    // Map entries cannot be extracted: always false.
    bool internalize_from_mem(const char*, std::size_t, void*, std::uint64_t) const override { return false; }
    void calc_hash(unsigned char* digest) const override;
    void update_parents(srl_bin_node* parent) override;
    std::uint64_t min_stored_size() const override { return 8; }
    void check_form() const override;
    std::vector<srl_bin_node*> child_nodes() const override;
    void release_nodes() override;

    std::vector<srl_bin_node*>& key_nodes() { return _key_nodes; }
    const std::vector<srl_bin_node*>& key_nodes() const { return _key_nodes; }
    std::vector<srl_bin_node*>& value_nodes() { return _value_nodes; }
    const std::vector<srl_bin_node*>& value_nodes() const { return _value_nodes; }
    bool keys_have_static_size() const { return _keys_have_static_size; }
    void keys_have_static_size(bool on) { _keys_have_static_size = on; }
    bool values_have_static_size() const { return _values_have_static_size; }
    void values_have_static_size(bool on) { _values_have_static_size = on; }
    bool keys_have_pointers() const { return _keys_have_pointers; }
    void keys_have_pointers(bool on) { _keys_have_pointers = on; }
    bool values_have_pointers() const { return _values_have_pointers; }
    void values_have_pointers(bool on) { _values_have_pointers = on; }

    void create_delegate();
    void init_delegates() { init_own_delegates(); }

    static void kmv_class_init(trel::cls<srl_bin_node_map>& c);
    static trel::cls<srl_bin_node_map> kmv_class; // "trel::srl_bin_node_map"

private:
    std::uint64_t min_entry_size() const;
    void read_entry(srl_bin_priv&, std::istream&, void* key, void* value) const;
    // f(key, value) for every entry, in the order they are written: the
    // map's own, or by their keys' stored bytes when that order depends on
    // addresses or hashing.
    template <class F>
    void for_each_entry_as_stored(srl_bin_priv& priv, const cls_map_base& map, const void* value, F f) const;
    // The layouts of one key and one value of the run-time container
    // connected to.
    const ext_node* key_layout() const;
    const ext_node* value_layout() const;

    // Reflected, in this order.
    std::vector<srl_bin_node*> _key_nodes;
    std::vector<srl_bin_node*> _value_nodes;
    bool _keys_have_static_size = false;
    bool _values_have_static_size = false;
    bool _keys_have_pointers = false;
    bool _values_have_pointers = false;

    std::vector<const ext_node*> _key_layouts;
    std::vector<const ext_node*> _value_layouts;
};

} // namespace trel
