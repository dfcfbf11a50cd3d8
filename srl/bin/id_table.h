#pragma once
// A hash table from object ids to small values, for the reader's
// per-pointer and per-record bookkeeping. A graph of n objects makes about
// 3n lookups; node-based maps paid an allocation per entry and a pointer
// chase per lookup, which dominated reading. Here the entries live in one
// array (open addressing, linear probing) that keeps its capacity across
// clear(), so a reader that is used again allocates nothing.
//
// Ids are spread by obj_id::hash_t; the table stays at most half full so
// that probe runs stay short. Id 0 (no object) is a key like any other.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "rfx/obj_id.h"

namespace trel {

template <class V>
class id_table {
public:
    // The value under id, or null.
    V* find(const obj_id& id)
    {
        if (_used == 0)
            return nullptr;
        for (std::size_t i = home(id.value());; i = next(i)) {
            slot& s = _slots[i];
            if (!s.used)
                return nullptr;
            if (s.key == id.value())
                return &s.value;
        }
    }
    const V* find(const obj_id& id) const { return const_cast<id_table*>(this)->find(id); }
    bool contains(const obj_id& id) const { return find(id) != nullptr; }

    // The value under id, made with V{} when absent; true when it was made.
    std::pair<V*, bool> try_emplace(const obj_id& id)
    {
        if (2 * (_used + 1) > _slots.size())
            grow();
        std::size_t i = home(id.value());
        while (_slots[i].used) {
            if (_slots[i].key == id.value())
                return {&_slots[i].value, false};
            i = next(i);
        }
        _slots[i].used = true;
        _slots[i].key = id.value();
        _slots[i].value = V{};
        ++_used;
        return {&_slots[i].value, true};
    }
    V& operator[](const obj_id& id) { return *try_emplace(id).first; }

    std::size_t size() const { return _used; }
    bool empty() const { return _used == 0; }

    // Empties the table and keeps its room; a table grown far beyond what it
    // held gives the room back.
    void clear()
    {
        if (_used == 0)
            return;
        if (_slots.size() > 4 * shrink_floor && _slots.size() > 16 * _used) {
            std::vector<slot>().swap(_slots);
        } else {
            for (slot& s : _slots)
                s.used = false;
        }
        _used = 0;
    }

    // Calls f(id, value) for every entry, in no particular order.
    template <class F>
    void for_each(F&& f) const
    {
        for (const slot& s : _slots)
            if (s.used)
                f(obj_id(s.key), s.value);
    }

private:
    struct slot {
        std::uint64_t key = 0;
        bool used = false;
        V value{};
    };
    static constexpr std::size_t shrink_floor = 1024;
    static constexpr std::uint64_t group_size = 16;

    // Ids handed out in a row land in neighbouring slots, in groups of
    // group_size, the groups spread by the hash: a graph's records and most
    // of its pointers come in id order, so a lookup mostly finds its slot in
    // a cache line a neighbour just used, instead of one miss per lookup.
    std::size_t home(std::uint64_t key) const
    {
        const std::uint64_t group = obj_id::hash_t{}(obj_id(key / group_size));
        return (group * group_size + key % group_size) & (_slots.size() - 1);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (_slots.size() - 1); }

    void grow()
    {
        std::vector<slot> old(_slots.empty() ? 64 : 2 * _slots.size());
        old.swap(_slots);
        for (slot& s : old) {
            if (!s.used)
                continue;
            std::size_t i = home(s.key);
            while (_slots[i].used)
                i = next(i);
            _slots[i] = std::move(s);
        }
    }

    std::vector<slot> _slots;
    std::size_t _used = 0;
};

} // namespace trel
