#pragma once
// Layout nodes of run-time sequences and maps. A sequence value is one handle
// of a run-time item container (8 bytes), a map value a pair of them, keys
// then values (16 bytes). Items, keys and values each live in a block of
// their own, laid out by the item, key and value nodes from offset 0.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "rfx/runtime/ext_node.h"

namespace trel {

class type_desc_array;
class type_desc_map;
class type_desc_sequence;

class ext_node_sequence : public ext_node {
public:
    ext_node_sequence(const ext_node* parent, const type_desc_sequence* type);
    ~ext_node_sequence() override;

    const ext_node* item_node() const { return _item.get(); }
    // The node takes ownership.
    void item_node(std::unique_ptr<ext_node> node) { _item = std::move(node); }

    void output(format& f, const internalized_object& o) const override;
    // An empty item container in the slot.
    void init(const internalized_object& o) const override;
    // Destroys every item and releases the container.
    void destroy(const internalized_object& o) const override;
    void print_layout(const format_cue& cue, std::ostream& os) const override;
    std::uint64_t calc_offset(std::uint64_t a) override;
    std::uint64_t max_alignment(std::uint64_t a) override;

private:
    std::unique_ptr<ext_node> _item;
};

// A fixed-size array: its items lie in place in the enclosing block, one
// after the other, each laid out by a node of its own. Walked into a format
// as a sequence of its length.
class ext_node_array : public ext_node {
public:
    ext_node_array(const ext_node* parent, const type_desc_array* type);
    ~ext_node_array() override;

    std::size_t length() const { return _items.size(); }
    const ext_node* item(std::size_t i) const { return i < _items.size() ? _items[i].get() : nullptr; }
    // The node takes ownership; items are added in order.
    void add_item(std::unique_ptr<ext_node> node) { _items.push_back(std::move(node)); }

    void output(format& f, const internalized_object& o) const override;
    std::uint64_t layout_size() const override { return _size; }
    void init(const internalized_object& o) const override;
    void destroy(const internalized_object& o) const override;
    void print_layout(const format_cue& cue, std::ostream& os) const override;
    std::uint64_t calc_offset(std::uint64_t a) override;
    std::uint64_t max_alignment(std::uint64_t a) override;

private:
    std::vector<std::unique_ptr<ext_node>> _items;
    std::uint64_t _size = 0;
};

class ext_node_map : public ext_node {
public:
    ext_node_map(const ext_node* parent, const type_desc_map* type);
    ~ext_node_map() override;

    const ext_node* key_node() const { return _key.get(); }
    const ext_node* value_node() const { return _value.get(); }
    // The node takes ownership.
    void key_node(std::unique_ptr<ext_node> node) { _key = std::move(node); }
    void value_node(std::unique_ptr<ext_node> node) { _value = std::move(node); }

    void output(format& f, const internalized_object& o) const override;
    // An empty key container and an empty value container in the slot.
    void init(const internalized_object& o) const override;
    // Destroys every key and value and releases both containers.
    void destroy(const internalized_object& o) const override;
    void print_layout(const format_cue& cue, std::ostream& os) const override;
    std::uint64_t calc_offset(std::uint64_t a) override;
    std::uint64_t max_alignment(std::uint64_t a) override;

private:
    std::unique_ptr<ext_node> _key;
    std::unique_ptr<ext_node> _value;
};

// A map's key node and value node, paired so that a reader can fill one
// entry (a map_pair_object) at a time. Not part of a tree: no type, no
// parent, no layout; it owns neither node, and its output, init and destroy
// do nothing.
class ext_node_map_pair : public ext_node {
public:
    ext_node_map_pair(const ext_node* key, const ext_node* value) : ext_node(nullptr, nullptr), _key(key), _value(value)
    {
    }
    ~ext_node_map_pair() override;

    const ext_node* key_node() const { return _key; }
    const ext_node* value_node() const { return _value; }

    void output(format&, const internalized_object&) const override {}
    void init(const internalized_object&) const override {}
    void destroy(const internalized_object&) const override {}

private:
    const ext_node* _key;
    const ext_node* _value;
};

} // namespace trel
