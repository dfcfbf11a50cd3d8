#pragma once
// A hash map of small keys and values in one array (open addressing, linear
// probing, at most half full). An object list enters, finds and drops an
// entry per object read: node-based maps paid an allocation and a cache
// miss per entry, and emptying them visited every node.
//
// One key value marks an empty slot; an entry under that key is kept apart.
// Erasing moves later entries of the run back, so no slot is ever marked
// deleted. Iteration order is the slots' order.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "rfx/containers/large_allocator.h"

namespace trel {

// A hash of addresses for open tables: addresses are aligned, and their low
// bits alone would crowd a table's homes.
struct address_hash {
    std::size_t operator()(const void* p) const noexcept
    {
        std::uint64_t x = std::uint64_t(reinterpret_cast<std::uintptr_t>(p));
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return std::size_t(x);
    }
};

// A hash of the addresses of heap objects that keeps neighbours together:
// the objects a read makes one after the other lie side by side in memory,
// and their entries then share a few cache lines of the table instead of
// costing a miss each. Each 512 bytes of memory have a group of 16 homes,
// one per 32 bytes (the least a heap block takes); the groups are spread.
struct grouped_address_hash {
    static constexpr std::uint64_t group_size = 16;
    std::size_t operator()(const void* p) const noexcept
    {
        const std::uint64_t a = std::uint64_t(reinterpret_cast<std::uintptr_t>(p));
        const std::uint64_t group = address_hash{}(reinterpret_cast<const void*>(std::uintptr_t(a >> 9)));
        return std::size_t(group * group_size + (a >> 5) % group_size);
    }
};

template <class K, class V, class Hash>
class open_table {
public:
    explicit open_table(K empty_key) : _empty_key(empty_key) {}

    std::size_t size() const { return _used; }
    // The slots it has (room for half as many entries).
    std::size_t capacity() const { return _slots.size(); }
    // Counts the changes that may move entries: a value found before is
    // still where it was while this stays the same.
    std::uint64_t changes() const { return _changes; }

    // The value under key, or null.
    V* find(const K& key)
    {
        if (key == _empty_key)
            return _has_empty_key ? &_empty_key_value : nullptr;
        if (_slots.empty())
            return nullptr;
        for (std::size_t i = home(key);; i = next(i)) {
            slot& s = _slots[i];
            if (s.key == key)
                return &s.value;
            if (s.key == _empty_key)
                return nullptr;
        }
    }
    const V* find(const K& key) const { return const_cast<open_table*>(this)->find(key); }

    // Where a key that find did not find would be entered, while the table
    // stays as it was: a reader looks a record's id up, then enters it, and
    // need not probe twice.
    struct place {
        K key;
        std::size_t slot = 0;
        std::uint64_t changes = ~std::uint64_t(0);
    };

    // find, which also notes in `missed` where an absent key would go.
    V* find(const K& key, place& missed) const
    {
        missed.changes = ~std::uint64_t(0);
        if (key == _empty_key || _slots.empty())
            return const_cast<open_table*>(this)->find(key);
        for (std::size_t i = home(key);; i = next(i)) {
            const slot& s = _slots[i];
            if (s.key == key)
                return const_cast<V*>(&s.value);
            if (s.key == _empty_key) {
                missed = place{key, i, _changes};
                return nullptr;
            }
        }
    }

    // Starts loading the cache line of key's home slot, where a find or an
    // entry under it begins; changes nothing.
    void prefetch(const K& key) const
    {
        if (!_slots.empty())
            __builtin_prefetch(&_slots[home(key)], 1);
    }

    // Enters value under key unless the key is there. The value under the
    // key (valid until the next change), and true when it was entered.
    std::pair<V*, bool> try_emplace(const K& key, const V& value)
    {
        if (key == _empty_key) {
            if (_has_empty_key)
                return {&_empty_key_value, false};
            _has_empty_key = true;
            _empty_key_value = value;
            ++_used;
            return {&_empty_key_value, true};
        }
        if (2 * (_used + 1) > _slots.size())
            rehash(_slots.empty() ? 16 : 2 * _slots.size());
        std::size_t i = home(key);
        for (; _slots[i].key != _empty_key; i = next(i))
            if (_slots[i].key == key)
                return {&_slots[i].value, false};
        ++_changes;
        _slots[i].key = key;
        _slots[i].value = value;
        ++_used;
        return {&_slots[i].value, true};
    }

    // try_emplace, where `missed` (of a find of the same key since which
    // the table has not changed) says the key goes without probing again.
    std::pair<V*, bool> try_emplace(const K& key, const V& value, const place& missed)
    {
        if (missed.changes != _changes || !(missed.key == key) || 2 * (_used + 1) > _slots.size())
            return try_emplace(key, value);
        ++_changes;
        slot& s = _slots[missed.slot];
        s.key = key;
        s.value = value;
        ++_used;
        return {&s.value, true};
    }

    // Drops the entry under key; false when there is none.
    bool erase(const K& key)
    {
        if (key == _empty_key) {
            if (!_has_empty_key)
                return false;
            _has_empty_key = false;
            --_used;
            return true;
        }
        if (_slots.empty())
            return false;
        ++_changes;
        std::size_t hole = home(key);
        while (_slots[hole].key != key) {
            if (_slots[hole].key == _empty_key)
                return false;
            hole = next(hole);
        }
        // Later entries of the run whose home lies at or before the hole
        // (cyclically) move into it, so that every entry stays reachable
        // from its home without passing an empty slot.
        for (std::size_t i = next(hole); _slots[i].key != _empty_key; i = next(i)) {
            const std::size_t h = home(_slots[i].key);
            const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
            if (!stays) {
                _slots[hole] = std::move(_slots[i]);
                hole = i;
            }
        }
        _slots[hole].key = _empty_key;
        _slots[hole].value = V{};
        --_used;
        return true;
    }

    // Room for `more` entries beyond those there are, made at once.
    void reserve(std::size_t more)
    {
        std::size_t wanted = _slots.empty() ? 16 : _slots.size();
        while (wanted < 2 * (_used + more + 1))
            wanted *= 2;
        if (wanted > _slots.size())
            rehash(wanted);
    }

    // Empties the table. It keeps its room for the next entries, unless it
    // was grown far beyond what it held the last shrink_after times it was
    // emptied: a reader that empties it after a large batch and again after
    // a small reply, turn by turn, keeps the room for its batches instead of
    // making it anew for each.
    void clear()
    {
        if (_used == 0)
            return;
        ++_changes;
        const bool sparse = _slots.size() > shrink_floor && _slots.size() > 16 * _used;
        _sparse_clears = sparse ? _sparse_clears + 1 : 0;
        if (_sparse_clears >= shrink_after) {
            std::vector<slot, large_allocator<slot>>().swap(_slots);
            _sparse_clears = 0;
        } else if constexpr (std::is_trivially_destructible_v<V>) {
            // No slot's value is read while its key marks it empty (an entry
            // writes its value): the keys alone are reset, a fifth of the
            // bytes of a reader's table.
            for (slot& s : _slots)
                s.key = _empty_key;
        } else {
            for (slot& s : _slots)
                s = slot{_empty_key, V{}};
        }
        _has_empty_key = false;
        _empty_key_value = V{};
        _used = 0;
    }

    // Calls keep(value) for every entry (which may change the value) and
    // drops those it answers false for.
    template <class F>
    void retain(F&& keep)
    {
        if (_has_empty_key && !keep(_empty_key_value)) {
            _has_empty_key = false;
            _empty_key_value = V{};
            --_used;
        }
        std::size_t dropped = 0;
        for (slot& s : _slots)
            if (s.key != _empty_key && !keep(s.value)) {
                s = slot{_empty_key, V{}};
                ++dropped;
            }
        if (dropped == 0)
            return;
        // Linear probing cannot leave holes in a run: the survivors are put
        // back from scratch.
        ++_changes;
        _used -= dropped;
        rehash(_slots.size());
    }

    // Calls f(key, value) for every entry.
    template <class F>
    void for_each(F&& f) const
    {
        if (_has_empty_key)
            f(_empty_key, _empty_key_value);
        for (const slot& s : _slots)
            if (s.key != _empty_key)
                f(s.key, s.value);
    }

private:
    static constexpr std::size_t shrink_floor = 4096;
    static constexpr unsigned shrink_after = 8;

    struct slot {
        K key;
        V value{};
    };

    std::size_t home(const K& key) const { return std::size_t(Hash{}(key)) & (_slots.size() - 1); }
    std::size_t next(std::size_t i) const { return (i + 1) & (_slots.size() - 1); }

    // Moves the entries into `slots` slots (a power of two).
    void rehash(std::size_t slots)
    {
        ++_changes;
        std::vector<slot, large_allocator<slot>> old(slots, slot{_empty_key, V{}});
        old.swap(_slots);
        for (slot& s : old) {
            if (s.key == _empty_key)
                continue;
            std::size_t i = home(s.key);
            while (_slots[i].key != _empty_key)
                i = next(i);
            _slots[i] = std::move(s);
        }
    }

    K _empty_key;
    std::vector<slot, large_allocator<slot>> _slots;
    std::size_t _used = 0;
    // Counts what may move entries or fill slots; a place noted by find is
    // good while it stays the same.
    std::uint64_t _changes = 0;
    unsigned _sparse_clears = 0;
    bool _has_empty_key = false;
    V _empty_key_value{};
};

} // namespace trel
