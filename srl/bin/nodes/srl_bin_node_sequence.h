#pragma once
// The node of a sequence member (vector, list, set): the item count as 8
// bytes, then each item as the bytes of the item nodes in list order. The
// item nodes are the leaves of one item, built like the leaves of a class.
//
// A vector is filled by index with room for all items reserved first, so
// that the addresses of pointer fields queued for resolution stay valid; a
// vector of primitives of exactly the stored type is read in one block.
// Lists and sets are filled through an insert iterator that a post-read hook
// commits once the pointers of the graph are resolved.

#include <atomic>
#include <vector>

#include "srl/bin/nodes/srl_bin_node.h"

namespace trel {

class cls_array_base;
class cls_sequence_base;

class srl_bin_node_sequence : public srl_bin_node {
public:
    srl_bin_node_sequence();
    srl_bin_node_sequence(srl_bin_node* parent, const field* f);
    // Destroys the item nodes.
    ~srl_bin_node_sequence() override;

    // Values of classes known only from a description.
    void clear_nodes() override;
    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* value) const override;
    object_size storage_size(const void* value) const override;
    object_size stored_size(const char* stored, std::size_t avail) const override;
    // The base reconnection, then the item nodes against the item class.
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    void write(srl_bin_priv&, std::ostream&, const void* value) const override;
    void read(srl_bin_priv&, std::istream&, void* value) const override;
    // The stored count.
    std::uint64_t extract_item_count(const char* stored, std::size_t avail) const override;
    // The first leaf of item index, through the first item node; false when
    // index is not below the count.
    bool internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t index) const override;
    void calc_hash(unsigned char* digest) const override;
    void update_parents(srl_bin_node* parent) override;
    std::uint64_t min_stored_size() const override { return 8; }
    // A static-size flag must not be claimed for items of varying size.
    void check_form() const override;
    std::vector<srl_bin_node*> child_nodes() const override { return _nodes; }
    void release_nodes() override { _nodes.clear(); }

    std::vector<srl_bin_node*>& nodes() { return _nodes; }
    const std::vector<srl_bin_node*>& nodes() const { return _nodes; }
    bool items_have_static_size() const { return _items_have_static_size; }
    void items_have_static_size(bool on) { _items_have_static_size = on; }
    bool items_have_pointers() const { return _items_have_pointers; }
    void items_have_pointers(bool on) { _items_have_pointers = on; }

    void create_delegate();
    void init_delegates() { init_own_delegates(); }

    static void kmv_class_init(trel::cls<srl_bin_node_sequence>& c);
    static trel::cls<srl_bin_node_sequence> kmv_class; // "trel::srl_bin_node_sequence"

private:
    // The stored bytes of one item of static size.
    std::uint64_t item_size() const;
    std::uint64_t min_item_size() const;
    // Whether a vector with this item class can be read in one block.
    bool bulk_readable(const cls_base* item) const;
    bool bulk_readable_wrapped(const cls_array_base& arr, void* value, std::uint64_t count) const;
    // Whether the items go out in one block: numbers, or items that are a
    // number and nothing else, lying side by side.
    bool bulk_writable(const cls_array_base& arr, const void* value, std::uint64_t count) const;
    // The one number node of items that are a number and nothing else, or null.
    const srl_bin_node_primitive* wrapped_number() const;
    // The count items item_at gives lie one after the other, a number each.
    template <class At>
    bool side_by_side(const srl_bin_node_primitive& p, At item_at, std::uint64_t count) const;
    void read_items(srl_bin_priv&, std::istream&, void* item) const;
    // f(item address) for every item, in the order they are written: the
    // set's own, or by their stored bytes when its order is by address.
    template <class F>
    void for_each_item_as_stored(srl_bin_priv& priv, const cls_sequence_base& seq, const void* value, F f) const;
    // The layout of one item of the run-time container connected to.
    const ext_node* item_layout() const;

    // Reflected, in this order.
    std::vector<srl_bin_node*> _nodes;
    bool _items_have_static_size = false;
    bool _items_have_pointers = false;

    mutable std::atomic<std::uint64_t> _item_size{0};
    std::vector<const ext_node*> _item_layouts;
};

// Stepping over the stored items of a sequence or map: the offsets after
// each of count items made of the given nodes. Shared by both node kinds.
std::uint64_t stored_items_size(const std::vector<srl_bin_node*>& first, const std::vector<srl_bin_node*>* second,
                                const char* stored, std::size_t avail, std::uint64_t count);
// The 8-byte count at stored, checked against the bytes that must follow
// for count items of at least min_item bytes each.
std::uint64_t stored_item_count(const char* stored, std::size_t avail, std::uint64_t min_item);
// Leaves the growable container of that descriptor at value empty, before
// the stored items fill it.
void empty_container(const cls_base& container, void* value);

} // namespace trel
