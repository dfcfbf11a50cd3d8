// Run-time item containers and the views over sequence and map slots.

#include "rfx/runtime/rt_containers.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <new>

#include <fmt/format.h>

#include "rfx/runtime/ext_node.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/internalized_views.h"

namespace trel {

// ---- type_desc_sequence::container ----------------------------------------

struct type_desc_sequence::container::store {
    // The size is taken once, here. Without a node it is 0, and push_back then allocates no
    // blocks.
    explicit store(const ext_node* node) : item_node(node), item_size(node ? node->layout_size() : 0) {}

    // One block per item; null blocks when items have no storage.
    std::deque<std::unique_ptr<char[]>> items;
    // Not owned: the store never deletes it, and it has to outlive every push_back, pop_back and
    // clear that calls through it.
    const ext_node* item_node;
    std::uint64_t item_size;
};

type_desc_sequence::container::container(const ext_node* item_node) : _store(new store(item_node)) {}

// Frees the blocks but does not destroy the values in them. Call clear() first, or whatever the
// items own, such as a string's text, leaks.
type_desc_sequence::container::~container() { delete _store; }

// Appends a zero-filled block and lets the item node initialise the value in it. The deque stores
// pointers to blocks, so growing it leaves the addresses of earlier items unchanged. The result is
// null when items have no storage.
char* type_desc_sequence::container::push_back()
{
    std::unique_ptr<char[]> block;
    if (_store->item_size > 0)
        block.reset(new char[_store->item_size]());
    char* p = block.get();
    // The block is stored before init runs, so a failing deque allocation cannot strand a value
    // that was already constructed.
    _store->items.push_back(std::move(block));
    if (_store->item_node) {
        try {
            _store->item_node->init(internalized_object(p));
        } catch (...) {
            // Drops the block without calling destroy, because init left no value in it. The
            // container is back at its former size.
            _store->items.pop_back();
            throw;
        }
    }
    return p;
}

bool type_desc_sequence::container::pop_back()
{
    if (_store->items.empty())
        return false;
    // The value is destroyed while its block still exists; removing the entry frees the memory and
    // nothing more.
    if (_store->item_node)
        _store->item_node->destroy(internalized_object(_store->items.back().get()));
    _store->items.pop_back();
    return true;
}

// Null has two meanings: i is out of range, or the items have no storage. Compare i with size() to
// tell them apart.
char* type_desc_sequence::container::item(std::uint64_t i) const
{
    return i < _store->items.size() ? _store->items[i].get() : nullptr;
}

std::uint64_t type_desc_sequence::container::size() const { return _store->items.size(); }

// Going from 5 to 3 destroys item 4, then item 3; going from 3 to 5 appends two initialised items.
// If an append throws, the items added before it stay.
void type_desc_sequence::container::resize(std::uint64_t n)
{
    while (_store->items.size() > n)
        pop_back();
    while (_store->items.size() < n)
        push_back();
}

void type_desc_sequence::container::clear()
{
    if (_store->item_node)
        for (const auto& block : _store->items)
            _store->item_node->destroy(internalized_object(block.get()));
    _store->items.clear();
}

const ext_node* type_desc_sequence::container::item_node() const { return _store->item_node; }

type_desc_map::container::container(const ext_node* key_node, const ext_node* value_node)
    : _keys(key_node), _values(value_node)
{
}

// Prints the label, the address, the bytes in hex and then as text, with a dot for each
// unprintable one: 41 0a 7a gives "410a7a  A.z".
void dump_struct(const char* label, const void* data, std::size_t length)
{
    // Unsigned, because std::isprint is undefined for negative values, which a plain char of 0x80
    // or above may give.
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", bytes[i]);
        text += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    }
    std::cout << label << ' ' << data << ": " << hex << "  " << text << '\n';
    std::cout.flush();
}

// ---- internalized_sequence ------------------------------------------------

namespace {

using seq_container = type_desc_sequence::container;
using map_container = type_desc_map::container;

template <class C>
C& slot(char* p)
{
    // The container was made by placement new in raw bytes, hence the launder. It must be alive:
    // after init and before destroy.
    return *std::launder(reinterpret_cast<C*>(p));
}

} // namespace

// Constructs over whatever the slot holds. A container already living there must be destroyed
// first, or its store leaks.
void internalized_sequence::init(const ext_node_sequence& node)
{
    if (!isnull())
        ::new (static_cast<void*>(data())) seq_container(node.item_node());
}

void internalized_sequence::clear()
{
    if (!isnull())
        items().clear();
}

void internalized_sequence::destroy()
{
    if (isnull())
        return;
    // The container's destructor frees blocks without destroying items, so they are cleared first.
    // Afterwards the slot holds no container until init runs again.
    items().clear();
    items().~seq_container();
}

seq_container& internalized_sequence::items() { return slot<seq_container>(data()); }

const seq_container& internalized_sequence::items() const { return slot<seq_container>(const_cast<char*>(data())); }

std::uint64_t internalized_sequence::size() const { return isnull() ? 0 : items().size(); }

internalized_object internalized_sequence::item(std::uint64_t i) const
{
    return isnull() ? internalized_object() : internalized_object(items().item(i));
}

internalized_object internalized_sequence::push_back()
{
    return isnull() ? internalized_object() : internalized_object(items().push_back());
}

void internalized_sequence::pop_back()
{
    if (!isnull())
        items().pop_back();
}

void internalized_sequence::resize(std::uint64_t n)
{
    if (!isnull())
        items().resize(n);
}

// ---- internalized_map -----------------------------------------------------

void internalized_map::init(const ext_node_map& node)
{
    ::new (static_cast<void*>(data())) map_container(node.key_node(), node.value_node());
}

void internalized_map::clear()
{
    items().keys().clear();
    items().values().clear();
}

void internalized_map::destroy()
{
    // Keys and values are destroyed here because releasing the containers would free just their
    // blocks.
    clear();
    // Releases the value container, then the key container.
    items().~map_container();
}

map_container& internalized_map::items() { return slot<map_container>(data()); }

const map_container& internalized_map::items() const { return slot<map_container>(const_cast<char*>(data())); }

// Between push_back_key and push_back_value the new entry is already counted: with 2 keys and 1
// value the size is 2 and value(1) is a null handle.
std::uint64_t internalized_map::size() const { return isnull() ? 0 : items().keys().size(); }

void internalized_map::resize(std::uint64_t n)
{
    if (isnull())
        return;
    // Each container is brought to n on its own, which also evens out a difference: with 3 keys
    // and 2 values, resize(3) adds one value.
    items().keys().resize(n);
    items().values().resize(n);
}

internalized_object internalized_map::key(std::uint64_t i) const
{
    return isnull() ? internalized_object() : internalized_object(items().keys().item(i));
}

internalized_object internalized_map::value(std::uint64_t i) const
{
    return isnull() ? internalized_object() : internalized_object(items().values().item(i));
}

// Follow with push_back_value so that the new key and its value share an index.
internalized_object internalized_map::push_back_key()
{
    return isnull() ? internalized_object() : internalized_object(items().keys().push_back());
}

internalized_object internalized_map::push_back_value()
{
    return isnull() ? internalized_object() : internalized_object(items().values().push_back());
}

// Removes the last key and leaves the values alone; pop_back_value is needed too when the whole
// entry goes. An empty container stays unchanged.
void internalized_map::pop_back_key()
{
    if (!isnull())
        items().keys().pop_back();
}

void internalized_map::pop_back_value()
{
    if (!isnull())
        items().values().pop_back();
}

} // namespace trel
