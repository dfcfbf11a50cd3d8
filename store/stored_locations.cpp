/*
 * Keeps record locations in an array that put() appends to, found by id through a linear-probing
 * table of positions. take() unlinks an entry but leaves it in the array, so other positions stay
 * valid until compact() rebuilds the array and then the table.
 */
#include "store/stored_locations.h"

#include <limits>
#include <stdexcept>

namespace trel {

// Needs a table with at least one free slot, or the probe for an absent id would not end.
std::size_t stored_locations::slot_of(const obj_id& id) const
{
    std::size_t i = home(id);
    while (_slots[i] != 0 && _entries[_slots[i] - 1].id != id)
        i = next(i);
    return i;
}

void stored_locations::put(const obj_id& id, const location& where)
{
    // Taken entries count too: with 16 slots, the put that finds 8 entries (2 * 9 > 16) doubles
    // the table to 32.
    if (2 * (_entries.size() + 1) > _slots.size())
        rehash(_slots.empty() ? 16 : 2 * _slots.size());
    const std::size_t i = slot_of(id);
    if (_slots[i] == 0) {
        // One more entry would wrap its position plus one to 0, which means free.
        if (_entries.size() >= std::numeric_limits<slot>::max())
            throw std::length_error("too many stored objects to hold their locations");
        _entries.push_back({id});
        _slots[i] = slot(_entries.size());
    }
    entry& e = _entries[_slots[i] - 1];
    e.pos = where.pos;
    e.size = where.size.value();
    e.ix_object = where.ix_object.value();
    e.txid = where.txid;
    e.flags = where.flags;
}

void stored_locations::shrink()
{
    if (_entries.capacity() > _entries.size())
        _entries.shrink_to_fit();
}

std::optional<stored_locations::location> stored_locations::find(const obj_id& id) const
{
    // With no slots, the mask in home() would be all ones and index past the table.
    if (_slots.empty())
        return std::nullopt;
    const slot s = _slots[slot_of(id)];
    if (s == 0)
        return std::nullopt;
    return _entries[s - 1].where();
}

bool stored_locations::take(const obj_id& id)
{
    if (_slots.empty())
        return false;
    const std::size_t i = slot_of(id);
    if (_slots[i] == 0)
        return false;
    _entries[_slots[i] - 1].taken = true;
    ++_taken;
    free_slot(i);
    return true;
}

void stored_locations::free_slot(std::size_t hole)
{
    // Later slots of the run whose home lies at or before the hole
    // (cyclically) move into it: every entry stays reachable from its home
    // without passing a free slot.
    for (std::size_t i = next(hole); _slots[i] != 0; i = next(i)) {
        const std::size_t h = home(_entries[_slots[i] - 1].id);
        // Example with 16 slots, hole 14 and i 1: home 15 stays, home 13 moves.
        const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
        if (!stays) {
            _slots[hole] = _slots[i];
            hole = i;
        }
    }
    _slots[hole] = 0;
}

// Without the first test an empty array would count as due.
bool stored_locations::compact_due() const { return _taken > 0 && 2 * _taken >= _entries.size(); }

void stored_locations::compact()
{
    if (_taken == 0)
        return;
    if (_taken == _entries.size()) {
        clear();
        return;
    }
    std::vector<entry, large_allocator<entry>> kept;
    kept.reserve(_entries.size() - _taken);
    for (const entry& e : _entries)
        if (!e.taken)
            kept.push_back(e);
    _entries.swap(kept);
    kept = {};
    _taken = 0;
    // Sizes stay powers of two because home() and next() mask with size - 1; 100 kept entries give
    // 256.
    std::size_t slots = 16;
    while (slots < 2 * (_entries.size() + 1))
        slots *= 2;
    rehash(slots);
}

void stored_locations::clear()
{
    // Swapping with an empty vector frees the memory, which vector::clear() would keep.
    decltype(_entries)().swap(_entries);
    decltype(_slots)().swap(_slots);
    _taken = 0;
}

std::size_t stored_locations::bytes_held() const
{
    return _entries.capacity() * sizeof(entry) + _slots.capacity() * sizeof(slot);
}

void stored_locations::rehash(std::size_t slots)
{
    // A new vector, not assign(): a smaller table gives its room back.
    decltype(_slots)(slots, 0).swap(_slots);
    // An id put again after take() has two entries; skipping the taken one leaves the live one
    // findable.
    for (std::size_t k = 0; k < _entries.size(); ++k)
        if (!_entries[k].taken)
            _slots[slot_of(_entries[k].id)] = slot(k + 1);
}

} // namespace trel
