/*
 * Serializes a map as an entry count followed by its entries, passing each entry through the key
 * nodes and then the value nodes. Live maps are walked with the iterators of their class
 * descriptor, described ones by index through internalized_map. pre_ext and write share one entry
 * order, so the targets are collected in the order in which the entries are later written. Reading
 * fills staged entries, which a hook holds until the pointers of the graph are resolved. The
 * static-size and pointer flags only choose shortcuts in sizing, which is why check_form tests the
 * size claims against the nodes.
 */
#include "srl/bin/nodes/srl_bin_node_map.h"

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/sha256.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"
#include "srl/bin/insert_hook.h"
#include "srl/bin/item_layouts.h"
#include "srl/bin/node_sizes.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"
#include "srl/bin/sorted_entries.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"
#include "srl/bin/write_bytes.h"

namespace trel {

namespace {

const cls_map_base& as_map(const cls_base* c)
{
    // A null class ends in the throw as well, since dynamic_cast turns a null pointer into null.
    // Callers can therefore use the returned reference without a test.
    if (const auto* m = dynamic_cast<const cls_map_base*>(c))
        return *m;
    throw std::bad_cast();
}

template <class F>
void for_each_entry(const cls_map_base& map, const void* value, F f)
{
    // The iterator is owned here and freed when the walk ends, also when f throws. A null iterator
    // counts as an empty map.
    std::unique_ptr<map_const_iterator_base> it(map.get_iterator(value));
    while (it && it->has_next()) {
        const auto [key, val] = it->next();
        f(key, val);
    }
}

} // namespace

// The key and value layouts are not registered: they are run-time connections that reconnect_nodes
// sets up and clear_nodes drops.
void srl_bin_node_map::kmv_class_init(trel::cls<srl_bin_node_map>& c)
{
    c.base<srl_bin_node>();
    c.member(&srl_bin_node_map::_key_nodes, "_key_nodes");
    c.member(&srl_bin_node_map::_value_nodes, "_value_nodes");
    c.member(&srl_bin_node_map::_keys_have_static_size, "_keys_have_static_size");
    c.member(&srl_bin_node_map::_values_have_static_size, "_values_have_static_size");
    c.member(&srl_bin_node_map::_keys_have_pointers, "_keys_have_pointers");
    c.member(&srl_bin_node_map::_values_have_pointers, "_values_have_pointers");
}

trel::cls<srl_bin_node_map> srl_bin_node_map::kmv_class{"trel::srl_bin_node_map"};

srl_bin_node_map::srl_bin_node_map() = default;

srl_bin_node_map::srl_bin_node_map(srl_bin_node* parent, const field* f) : srl_bin_node(parent, f)
{
    // The default constructor makes no delegates; a node built that way gets them at the end of
    // reconnect.
    create_delegate();
}

srl_bin_node_map::~srl_bin_node_map()
{
    for (srl_bin_node* n : _key_nodes)
        delete n;
    for (srl_bin_node* n : _value_nodes)
        delete n;
}

std::vector<srl_bin_node*> srl_bin_node_map::child_nodes() const
{
    // Returns a copy of the pointers, keys before values. The node still owns them, and entries
    // may be null, so callers that follow them test first.
    std::vector<srl_bin_node*> all = _key_nodes;
    all.insert(all.end(), _value_nodes.begin(), _value_nodes.end());
    return all;
}

// Forgets the nodes without deleting them. Whoever calls this must already hold the pointers, for
// example from child_nodes, and takes over their destruction, because the destructor then finds
// nothing to delete.
void srl_bin_node_map::release_nodes()
{
    _key_nodes.clear();
    _value_nodes.clear();
}

std::uint64_t srl_bin_node_map::min_entry_size() const
{
    return node_sizes::least(_key_nodes) + node_sizes::least(_value_nodes);
}

// Multiplies out each side that is flagged static and walks the entries only for a side that is
// not. With fixed sizes of 8 for the keys and 4 for the values, three entries take 8 + 3 * 8 + 3 *
// 4 = 44 bytes, and no iterator is made.
object_size srl_bin_node_map::storage_size(const void* value) const
{
    if (rw_delegate())
        return rw_delegate()->storage_size(value);
    const cls_map_base& map = as_map(cls());
    map.get_key_t();
    map.get_value_t();
    const std::int64_t count = std::int64_t(map.get_map_size(value));
    if (count == 0)
        return 8;
    std::int64_t size = 8;
    if (_keys_have_static_size)
        size += count * std::int64_t(node_sizes::fixed(_key_nodes));
    if (_values_have_static_size)
        size += count * std::int64_t(node_sizes::fixed(_value_nodes));
    if (!_keys_have_static_size || !_values_have_static_size)
        for_each_entry(map, value, [&](const void* key, const void* val) {
            // Only a side that was not multiplied out above is added here, or its bytes would
            // count twice.
            if (!_keys_have_static_size)
                for (const srl_bin_node* n : _key_nodes)
                    size += n->storage_size(n->ext_ptr(key)).value();
            if (!_values_have_static_size)
                for (const srl_bin_node* n : _value_nodes)
                    size += n->storage_size(n->ext_ptr(val)).value();
        });
    return size;
}

// Does two jobs in one walk: it returns the size of the map's stored form and lets the nodes add
// the objects they point to to out. An empty map is just its count, 8 bytes.
object_size srl_bin_node_map::pre_ext(srl_bin_priv& priv, ptr_inserter& out, const void* value) const
{
    if (rw_delegate())
        return rw_delegate()->pre_ext(priv, out, value);
    const cls_map_base& map = as_map(cls());
    map.get_key_t();
    map.get_value_t();
    const std::int64_t count = std::int64_t(map.get_map_size(value));
    if (count == 0)
        return 8;
    // The walk can be skipped only if no side has pointers. A pointer node has a static size, the
    // 8 bytes of an id, yet its target must still be collected, so static sizes alone are not
    // enough.
    if (_keys_have_static_size && _values_have_static_size && !_keys_have_pointers && !_values_have_pointers)
        return 8 + count * std::int64_t(node_sizes::fixed(_key_nodes)) +
               count * std::int64_t(node_sizes::fixed(_value_nodes));
    std::int64_t size = 8;
    // In the order written: the objects met first get their ids first.
    for_each_entry_as_stored(priv, map, value, [&](const void* key, const void* val) {
        // Every node is visited here, even on a side of static size, since this call both collects
        // targets and yields the bytes to add.
        for (const srl_bin_node* n : _key_nodes)
            size += n->pre_ext(priv, out, n->ext_ptr(key)).value();
        for (const srl_bin_node* n : _value_nodes)
            size += n->pre_ext(priv, out, n->ext_ptr(val)).value();
    });
    return size;
}

// Measures a stored map from its bytes alone, without building any entry. The count is read first,
// and the items are then measured from just behind it.
object_size srl_bin_node_map::stored_size(const char* stored, std::size_t avail) const
{
    const std::uint64_t count = stored_item_count(stored, avail, min_entry_size());
    // avail - 8 is unsigned and would wrap for a buffer shorter than the count, so this line
    // depends on stored_item_count having thrown for one.
    return std::int64_t(8 + stored_items_size(_key_nodes, &_value_nodes, stored + 8, avail - 8, count));
}

std::uint64_t srl_bin_node_map::extract_item_count(const char* stored, std::size_t avail) const
{
    return stored_item_count(stored, avail, min_entry_size());
}

void srl_bin_node_map::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    const cls_base* key = nullptr;
    const cls_base* value = nullptr;
    // The key and value types come from the bound class if there is one, otherwise from the type
    // description behind the layout. If neither yields a map, both stay null and the item nodes
    // are not reconnected.
    if (cls()) {
        if (const auto* map = dynamic_cast<const cls_map_base*>(cls())) {
            key = map->get_key_t();
            value = map->get_value_t();
        } else {
            refuse(reconnector);
        }
    } else if (const auto* d = layout() ? dynamic_cast<const type_desc_map*>(layout()->type()) : nullptr) {
        key = &cls_reg::get_cls(d->key_type());
        value = &cls_reg::get_cls(d->value_type());
    }
    number_same_paths(_key_nodes);
    number_same_paths(_value_nodes);
    if (key)
        for (srl_bin_node* n : _key_nodes)
            n->reconnect(reconnector, key);
    if (value)
        for (srl_bin_node* n : _value_nodes)
            n->reconnect(reconnector, value);
    // Made last, when the item nodes have been reconnected to their types.
    create_delegate();
}

void srl_bin_node_map::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    const cls_map_base& map = as_map(cls());
    map.get_key_t();
    map.get_value_t();
    // The count comes from get_map_size but the entries from the iterator. A reader takes exactly
    // as many entries as the count says, so the two must agree or everything behind the map is
    // read from the wrong place.
    const std::uint64_t count = map.get_map_size(value);
    write_bytes(os, &count, 8);
    for_each_entry_as_stored(priv, map, value, [&](const void* key, const void* val) {
        for (const srl_bin_node* n : _key_nodes)
            n->write(priv, os, n->ext_ptr(key));
        for (const srl_bin_node* n : _value_nodes)
            n->write(priv, os, n->ext_ptr(val));
    });
}

// Used by both pre_ext and write, which must see the same order. When the map's own order cannot
// be kept, two passes are made: one to collect the keys' bytes, one to call f in sorted order.
template <class F>
void srl_bin_node_map::for_each_entry_as_stored(srl_bin_priv& priv, const cls_map_base& map, const void* value,
                                                F f) const
{
    if (keeps_stored_order(map)) {
        for_each_entry(map, value, f);
        return;
    }
    sorted_entries sorted;
    for_each_entry(map, value, [&](const void* key, const void* val) {
        // Written only to get the bytes to sort by, not to the output; write stores the key again
        // when f runs. With several key nodes their bytes follow one another and form one sort
        // key.
        for (const srl_bin_node* n : _key_nodes)
            n->write(priv, sorted.key_bytes(), n->ext_ptr(key));
        // The entry is remembered by the addresses of its key and value. They are used after the
        // iterator is gone, so they must point into the map itself.
        sorted.end_key(key, val);
    });
    sorted.for_each(f);
}

// Consumes the bytes of one entry in the order write produced them, all key nodes before the value
// nodes. Null targets are allowed and are used to skip an entry.
void srl_bin_node_map::read_entry(srl_bin_priv& priv, std::istream& is, void* key, void* value) const
{
    for (const srl_bin_node* n : _key_nodes)
        n->read(priv, is, n->int_ptr(key));
    for (const srl_bin_node* n : _value_nodes)
        n->read(priv, is, n->int_ptr(value));
}

void srl_bin_node_map::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    const std::uint64_t count = priv.read_count(is, min_entry_size());
    // The map stays null if there is no value to fill or if the class is not a map; the entries
    // are then read and dropped.
    const auto* map = value ? dynamic_cast<const cls_map_base*>(cls()) : nullptr;
    if (map)
        empty_container(*map, value);
    std::unique_ptr<map_insert_iterator_base> it(map ? map->get_insert_iterator(value) : nullptr);
    if (!it) {
        // The entries are still read one by one, because their length may vary and the stream has
        // to end up behind the map.
        for (std::uint64_t i = 0; i < count; ++i)
            read_entry(priv, is, nullptr, nullptr);
        return;
    }
    // The iterator moves into the hook because the staged entries must outlive this call. A key
    // may hold a pointer that is not resolved yet, so its place in the map cannot be settled while
    // reading.
    auto hook = std::make_unique<insert_hook<map_insert_iterator_base>>(std::move(it));
    // Taken before the first entry, since reading entries may add the hooks of containers nested
    // in them. Both ways out pass this mark along with the hook.
    const srl_bin_priv::staging_mark staged = priv.staging();
    try {
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto [key, val] = hook->iterator().insert();
            read_entry(priv, is, key, val);
        }
    } catch (...) {
        // Pointers queued so far point into the staged entries: they live
        // until the reader is reset.
        priv.add_staging_hook(std::move(hook), staged);
        throw;
    }
    priv.add_staging_hook(std::move(hook), staged);
}

// Null while the node is unconnected, or connected to something other than a map layout.
const ext_node* srl_bin_node_map::key_layout() const
{
    const auto* l = dynamic_cast<const ext_node_map*>(layout());
    return l ? l->key_node() : nullptr;
}

const ext_node* srl_bin_node_map::value_layout() const
{
    const auto* l = dynamic_cast<const ext_node_map*>(layout());
    return l ? l->value_node() : nullptr;
}

// Undoes reconnect_nodes for this node and for everything below it, so that no node keeps a
// pointer to a layout that may go away.
void srl_bin_node_map::clear_nodes()
{
    layout(nullptr);
    _key_layouts.clear();
    _value_layouts.clear();
    for (srl_bin_node* n : child_nodes())
        if (n)
            n->clear_nodes();
}

void srl_bin_node_map::reconnect_nodes(const ext_node* l)
{
    const auto* m = dynamic_cast<const ext_node_map*>(l);
    // A layout that is not a map leaves the node and its item nodes as they were.
    if (!m)
        return;
    layout(m);
    item_layouts::connect(_key_nodes, _key_layouts, m->key_node());
    item_layouts::connect(_value_nodes, _value_layouts, m->value_node());
}

// The counterpart of pre_ext for described values. It takes no shortcut and asks no delegate, and
// it visits entries by index just as write_ext_node does, so ids are collected in the order
// written.
object_size srl_bin_node_map::pre_ext_nodes(id_inserter& out, const internalized_object& value) const
{
    const internalized_map map(value);
    std::int64_t size = 8;
    for (std::uint64_t i = 0; i < map.size(); ++i) {
        const internalized_object key = map.key(i);
        const internalized_object val = map.value(i);
        for (std::size_t j = 0; j < _key_nodes.size(); ++j)
            size += _key_nodes[j]
                        ->pre_ext_nodes(out, item_layouts::part(_key_nodes, _key_layouts, key_layout(), j, key))
                        .value();
        for (std::size_t j = 0; j < _value_nodes.size(); ++j)
            size += _value_nodes[j]
                        ->pre_ext_nodes(out, item_layouts::part(_value_nodes, _value_layouts, value_layout(), j, val))
                        .value();
    }
    return size;
}

void srl_bin_node_map::write_ext_node(srl_bin_priv& priv, std::ostream& os, const internalized_object& value) const
{
    const internalized_map map(value);
    const std::uint64_t count = map.size();
    write_bytes(os, &count, 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        const internalized_object key = map.key(i);
        const internalized_object val = map.value(i);
        for (std::size_t j = 0; j < _key_nodes.size(); ++j)
            _key_nodes[j]->write_ext_node(priv, os, item_layouts::part(_key_nodes, _key_layouts, key_layout(), j, key));
        for (std::size_t j = 0; j < _value_nodes.size(); ++j)
            _value_nodes[j]->write_ext_node(priv, os,
                                            item_layouts::part(_value_nodes, _value_layouts, value_layout(), j, val));
    }
}

void srl_bin_node_map::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    const std::uint64_t count = priv.read_count(is, min_entry_size());
    internalized_map map(value);
    // Must come before the loop: key(i) and value(i) hand out places inside the map, and those
    // exist only once it has its full size. The nodes then fill the entries in place.
    map.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const internalized_object key = map.key(i);
        const internalized_object val = map.value(i);
        for (std::size_t j = 0; j < _key_nodes.size(); ++j) {
            // A named object is needed, as read_ext_node takes a non-const reference, to which a
            // temporary cannot bind.
            internalized_object part = item_layouts::part(_key_nodes, _key_layouts, key_layout(), j, key);
            _key_nodes[j]->read_ext_node(priv, is, part);
        }
        for (std::size_t j = 0; j < _value_nodes.size(); ++j) {
            internalized_object part = item_layouts::part(_value_nodes, _value_layouts, value_layout(), j, val);
            _value_nodes[j]->read_ext_node(priv, is, part);
        }
    }
}

// Mixes the word for maps, then the key nodes, then the value nodes into the running digest. The
// order is part of the result, so changing it changes the hash of every map. The size and pointer
// flags are not mixed in.
void srl_bin_node_map::calc_hash(unsigned char* digest) const
{
    const std::string_view word = type_desc::typeid_map;
    sha256().append(reinterpret_cast<const unsigned char*>(word.data()), word.size(), digest);
    for (const srl_bin_node* n : _key_nodes)
        n->calc_hash(digest);
    for (const srl_bin_node* n : _value_nodes)
        n->calc_hash(digest);
}

void srl_bin_node_map::update_parents(srl_bin_node* parent)
{
    srl_bin_node::update_parents(parent);
    for (srl_bin_node* n : _key_nodes)
        if (n)
            n->update_parents(this);
    // The item nodes get this node as their parent, not the one passed in.
    for (srl_bin_node* n : _value_nodes)
        if (n)
            n->update_parents(this);
}

// A false claim of static size would make storage_size multiply one fixed size over entries that
// differ in length. The opposite case, a side of fixed nodes without the flag, passes, because it
// only costs a walk.
void srl_bin_node_map::check_form() const
{
    auto check = [&](const std::vector<srl_bin_node*>& nodes, bool claimed, const char* what) {
        if (!claimed)
            return;
        for (const srl_bin_node* n : nodes)
            if (n && node_sizes::varies(n))
                throw exception_read_failed("map node " + get_fieldname().text() + " claims " + what +
                                            " of static size but holds " + n->class_id().text());
    };
    check(_key_nodes, _keys_have_static_size, "keys");
    check(_value_nodes, _values_have_static_size, "values");
}

void srl_bin_node_map::create_delegate() { make_delegates(*this); }

} // namespace trel
