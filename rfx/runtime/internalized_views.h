#pragma once
// Views over the slot of one sequence or map value of a run-time object, and
// the handle of one map entry. Views are handles: they own nothing, and a
// view over a null handle answers size 0, null items and does nothing.

#include <cstdint>

#include "rfx/runtime/internalized_object.h"
#include "rfx/runtime/rt_containers.h"

namespace trel {

class ext_node_sequence;
class ext_node_map;

class internalized_sequence : public internalized_object {
public:
    explicit internalized_sequence(const internalized_object& handle) : internalized_object(handle) {}
    ~internalized_sequence() override = default;

    // Places an empty item container for the node's item node in the slot.
    virtual void init(const ext_node_sequence& node);
    // Destroys every item (first to last) and empties the container.
    virtual void clear();
    // Destroys every item and releases the container.
    virtual void destroy();

    // The container in the slot; the view must not be null.
    type_desc_sequence::container& items();
    const type_desc_sequence::container& items() const;

    std::uint64_t size() const;
    // The handle of item i's block; null when i is not below size().
    internalized_object item(std::uint64_t i) const;
    // Appends an initialised item and returns its handle.
    internalized_object push_back();
    void pop_back();
    void resize(std::uint64_t n);
};

// Entry i is key i with value i. The two containers are kept in step by
// whoever appends: appending a key appends no value. Entries stay in the
// order they were appended; there is no lookup by key.
class internalized_map : public internalized_object {
public:
    explicit internalized_map(const internalized_object& handle) : internalized_object(handle) {}
    ~internalized_map() override = default;

    // The key container, then the value container. init, clear and destroy
    // need a view that is not null.
    virtual void init(const ext_node_map& node);
    // Keys, then values.
    virtual void clear();
    // Clears keys and values, releases the value container, then the key
    // container.
    virtual void destroy();

    type_desc_map::container& items();
    const type_desc_map::container& items() const;

    // The number of keys.
    std::uint64_t size() const;
    // Both containers to n.
    void resize(std::uint64_t n);
    internalized_object key(std::uint64_t i) const;
    internalized_object value(std::uint64_t i) const;
    internalized_object push_back_key();
    internalized_object push_back_value();
    void pop_back_key();
    void pop_back_value();
};

// The key handle and the value handle of one map entry, for a reader that
// fills an entry through an ext_node_map_pair. Its own address is null; it
// frees nothing.
class map_pair_object : public internalized_object {
public:
    map_pair_object(const internalized_object& key, const internalized_object& value) : _key(key), _value(value) {}
    ~map_pair_object() override = default;

    const internalized_object& key() const { return _key; }
    const internalized_object& value() const { return _value; }

private:
    internalized_object _key;
    internalized_object _value;
};

} // namespace trel
