#pragma once
// Root of the map descriptors: operations on a map given by address, keys
// and values passed as untyped addresses described by the key and value
// descriptors.

#include <cstdint>
#include <utility>

#include "rfx/descriptors/cls_base.h"

namespace trel {

class map_iterator_base {
public:
    virtual ~map_iterator_base() = default;
    virtual bool has_next() const = 0;
    // The next entry's key (read-only) and value (writable); advances.
    virtual std::pair<const void*, void*> next() = 0;
};

class map_const_iterator_base {
public:
    virtual ~map_const_iterator_base() = default;
    virtual bool has_next() const = 0;
    // The next entry's key and value; advances.
    virtual std::pair<const void*, const void*> next() = 0;
};

class map_insert_iterator_base {
public:
    virtual ~map_insert_iterator_base() = default;
    // The key slot and the value slot of a new entry for the caller to fill.
    virtual std::pair<void*, void*> insert() = 0;
    // Makes the entries inserted so far part of the map.
    virtual void commit() = 0;
};

class cls_map_base : public cls_base {
public:
    static constexpr bool created_on_lookup = true;

    using cls_base::cls_base;
    ~cls_map_base() override;

    bool is_map() const override { return true; }

    // Walks keys and values once per map and reading.
    void post_expand(post_walk& walk, void* map, std::vector<post_step>& next) const override;
    void post_walk_parts(std::vector<const cls_base*>& out) const override
    {
        out.push_back(get_key_t());
        out.push_back(get_value_t());
    }

    virtual std::uint64_t get_map_size(const void* map) const = 0;
    // New iterators; the caller deletes them.
    virtual map_insert_iterator_base* get_insert_iterator(void* map) const = 0;
    virtual map_const_iterator_base* get_iterator(const void* map) const = 0;
    virtual map_iterator_base* get_iterator(void* map) const = 0;
    // Null when the registered descriptor is of another kind.
    virtual const cls_base* get_key_t() const = 0;
    virtual const cls_base* get_value_t() const = 0;
    // A hash map: its entries come in an order that depends on its history.
    virtual bool is_hashed() const { return false; }
};

} // namespace trel
