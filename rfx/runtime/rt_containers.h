#pragma once
// Run-time item containers: where the items of a sequence value and the keys
// and values of a map value of a run-time object live. The object's buffer
// holds, in a sequence's slot, one container handle (8 bytes) and, in a map's
// slot, two (keys, then values); each item is a block of its own, exactly the
// item node's layout size, zero-filled when made and then initialised by the
// item node.
//
// Appending or removing at the back never moves the other items, so the
// address of an item stays valid until that item is removed. Item i is
// reached in constant time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "rfx/types/type_desc_containers.h"

namespace trel {

class ext_node;

class type_desc_sequence::container {
public:
    // An empty container for items laid out by item_node (not owned; the
    // layout tree must outlive the container).
    explicit container(const ext_node* item_node);
    container(const container&) = delete;
    container& operator=(const container&) = delete;
    // Frees the blocks without destroying the items: the owner calls clear()
    // first.
    ~container();

    // Appends a zero-filled block, lets the item node initialise it and
    // returns its address; null when items have no storage (layout size 0).
    char* push_back();
    // Destroys and frees the last item; false when there is none.
    bool pop_back();
    // The address of item i; null when i is not below size() or items have
    // no storage.
    char* item(std::uint64_t i) const;
    std::uint64_t size() const;
    // Removes from the back or appends until there are n items.
    void resize(std::uint64_t n);
    // Destroys every item, first to last, then frees all blocks.
    void clear();

    const ext_node* item_node() const;

private:
    struct store;
    store* _store;
};

class type_desc_map::container {
public:
    // The key container, then the value container.
    container(const ext_node* key_node, const ext_node* value_node);
    container(const container&) = delete;
    container& operator=(const container&) = delete;
    ~container() = default;

    type_desc_sequence::container& keys() { return _keys; }
    const type_desc_sequence::container& keys() const { return _keys; }
    type_desc_sequence::container& values() { return _values; }
    const type_desc_sequence::container& values() const { return _values; }

private:
    type_desc_sequence::container _keys;
    type_desc_sequence::container _values;
};

static_assert(sizeof(type_desc_sequence::container) == 8, "a sequence slot holds one handle");
static_assert(sizeof(type_desc_map::container) == 16, "a map slot holds two handles");

// A debugging aid: one line on standard output with label, address, the
// bytes in hexadecimal and as printable characters.
void dump_struct(const char* label, const void* data, std::size_t length);

} // namespace trel
