#pragma once
// A hash table from object ids to small values, for the reader's
// per-pointer and per-record bookkeeping. A graph of n objects makes a few
// lookups per object and per pointer; node-based maps paid an allocation per
// entry and a cache miss per lookup, which dominated reading. The entries
// live in one open table that keeps its room across clear(), so a reader
// used again allocates nothing. An entry under the all-ones id (it may come
// from outside input) is kept apart from the slots.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rfx/objects/obj_id.h"
#include "rfx/containers/open_table.h"

namespace trel {

template <class V>
class id_table {
public:
    // The value under id, or null.
    V* find(const obj_id& id) { return _table.find(id.value()); }
    const V* find(const obj_id& id) const { return _table.find(id.value()); }

    // The value under id, made with V{} when absent; true when it was made.
    std::pair<V*, bool> try_emplace(const obj_id& id) { return _table.try_emplace(id.value(), V{}); }
    V& operator[](const obj_id& id) { return *try_emplace(id).first; }

    // Room for `more` entries beyond those there are, made at once: a read
    // of a known number of records does not grow the table step by step.
    void reserve(std::size_t more) { _table.reserve(more); }

    std::size_t size() const { return _table.size(); }

    // Counts the changes that may move entries (entries made, the table
    // emptied or thinned): a value found before is still where it was while
    // this stays the same.
    std::uint64_t changes() const { return _table.changes(); }

    // Empties the table and keeps its room, unless it was grown far beyond
    // what it held.
    void clear() { _table.clear(); }

    // Calls keep(value) for every entry (which may change the value) and
    // drops those it answers false for.
    template <class F>
    void retain(F&& keep)
    {
        _table.retain(std::forward<F>(keep));
    }

private:
    open_table<std::uint64_t, V, grouped_id_hash> _table{~std::uint64_t(0)};
};

} // namespace trel
