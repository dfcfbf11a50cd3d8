#pragma once
// A hash table from object ids to small values, for the reader's
// per-pointer and per-record bookkeeping. A graph of n objects makes a few
// lookups per object and per pointer; node-based maps paid an allocation per
// entry and a cache miss per lookup, which dominated reading. Here the
// entries live in one array (open addressing, linear probing, at most half
// full) that keeps its room across clear(), so a reader used again
// allocates nothing.
//
// The all-ones id marks an empty slot; an entry under that id (it may come
// from outside input) is kept apart.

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
        const std::uint64_t key = id.value();
        if (key == empty_key)
            return _has_empty_key ? &_empty_key_value : nullptr;
        if (_slots.empty())
            return nullptr;
        for (std::size_t i = home(key);; i = next(i)) {
            slot& s = _slots[i];
            if (s.key == key)
                return &s.value;
            if (s.key == empty_key)
                return nullptr;
        }
    }
    const V* find(const obj_id& id) const { return const_cast<id_table*>(this)->find(id); }

    // The value under id, made with V{} when absent; true when it was made.
    std::pair<V*, bool> try_emplace(const obj_id& id)
    {
        const std::uint64_t key = id.value();
        if (key == empty_key) {
            const bool made = !_has_empty_key;
            if (made) {
                _has_empty_key = true;
                _empty_key_value = V{};
                ++_used;
            }
            return {&_empty_key_value, made};
        }
        if (2 * (_used + 1) > _slots.size())
            grow();
        std::size_t i = home(key);
        while (_slots[i].key != empty_key) {
            if (_slots[i].key == key)
                return {&_slots[i].value, false};
            i = next(i);
        }
        _slots[i].key = key;
        _slots[i].value = V{};
        ++_used;
        return {&_slots[i].value, true};
    }
    V& operator[](const obj_id& id) { return *try_emplace(id).first; }

    // Room for `more` entries beyond those there are, made at once: a read
    // of a known number of records does not grow the table step by step.
    void reserve(std::size_t more)
    {
        std::size_t wanted = _slots.empty() ? 64 : _slots.size();
        while (wanted < 2 * (_used + more + 1))
            wanted *= 2;
        if (wanted > _slots.size())
            rehash(wanted);
    }

    std::size_t size() const { return _used; }

    // Empties the table and keeps its room, unless it was grown far beyond
    // what it held.
    void clear()
    {
        if (_used == 0)
            return;
        if (_slots.size() > shrink_floor && _slots.size() > 16 * _used)
            std::vector<slot>().swap(_slots);
        else
            for (slot& s : _slots)
                s.key = empty_key;
        _has_empty_key = false;
        _used = 0;
    }

    // Calls keep(value) for every entry (which may change the value) and
    // drops those it answers false for.
    template <class F>
    void retain(F&& keep)
    {
        if (_has_empty_key && !keep(_empty_key_value)) {
            _has_empty_key = false;
            --_used;
        }
        std::size_t dropped = 0;
        for (slot& s : _slots)
            if (s.key != empty_key && !keep(s.value)) {
                s.key = empty_key;
                ++dropped;
            }
        if (dropped == 0)
            return;
        // Linear probing cannot leave holes in a run: the survivors are put
        // back from scratch.
        std::vector<slot> kept;
        kept.reserve(_used - dropped);
        for (slot& s : _slots)
            if (s.key != empty_key) {
                kept.push_back(std::move(s));
                s.key = empty_key;
            }
        _used = _has_empty_key ? 1 : 0;
        for (slot& s : kept)
            *try_emplace(obj_id(s.key)).first = std::move(s.value);
    }

private:
    static constexpr std::uint64_t empty_key = ~std::uint64_t(0);
    static constexpr std::size_t shrink_floor = 4096;
    static constexpr std::uint64_t group_size = 16;

    struct slot {
        std::uint64_t key = empty_key;
        V value{};
    };

    // Ids handed out in a row land in neighbouring slots, in groups of
    // group_size, the groups spread by the hash: a graph's records and most
    // of its pointers come in id order, so a lookup mostly finds its slot in
    // a cache line a neighbour just used, instead of one miss per lookup.
    std::size_t home(std::uint64_t key) const
    {
        const std::uint64_t group = obj_id::hash_t{}(obj_id(key / group_size));
        return std::size_t(group * group_size + key % group_size) & (_slots.size() - 1);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (_slots.size() - 1); }

    void grow() { rehash(_slots.empty() ? 64 : 2 * _slots.size()); }

    // Moves the entries into `slots` slots (a power of two).
    void rehash(std::size_t slots)
    {
        std::vector<slot> old(slots);
        old.swap(_slots);
        for (slot& s : old) {
            if (s.key == empty_key)
                continue;
            std::size_t i = home(s.key);
            while (_slots[i].key != empty_key)
                i = next(i);
            _slots[i] = std::move(s);
        }
    }

    std::vector<slot> _slots;
    std::size_t _used = 0;
    bool _has_empty_key = false;
    V _empty_key_value{};
};

} // namespace trel
