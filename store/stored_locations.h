#pragma once
// Where the newest stored record of each object is, as the transaction index
// names it when a database is opened: what the object store reads an
// object's version from the first time the object is looked up. The store
// then takes the entry out, since its version holds the location from then
// on: every location is held once, here until the object's first lookup and
// in its version after.
//
// The entries lie in one array, found through a table of 32-bit positions
// (open addressing, at most half full): 48 bytes and 8 to 16 of table per
// object. Taken entries leave the table at once and the array once they are
// half of it (compact()), so that a database whose objects were all read
// holds none. Not safe for concurrent use: the owner locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rfx/containers/large_allocator.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/object_size.h"

namespace trel {

class stored_locations {
public:
    // One object's newest stored record.
    struct location {
        std::uint64_t pos = 0;
        object_size size;
        // Where the record's body begins (the record header's own value).
        object_size ix_object;
        // The transaction that wrote it.
        std::uint64_t txid = 0;
        // Bit 0: the object is deleted.
        std::int16_t flags = 0;
    };

    // The location of id, replacing the one it had (a later transaction of
    // the index names the object's newer record).
    void put(const obj_id& id, const location& where);
    // Ends a load: the array gives back the room it grew beyond its entries.
    void shrink();

    std::optional<location> find(const obj_id& id) const;
    // Takes id's entry out; false when there is none.
    bool take(const obj_id& id);
    // Whether compact() would give memory back: taken entries are half of
    // the array, or all of it.
    bool compact_due() const;
    // Makes the array and the table anew without the taken entries.
    void compact();

    // Entries not taken.
    std::size_t size() const { return _entries.size() - _taken; }
    bool empty() const { return size() == 0; }
    void clear();
    // Bytes held by the array and the table.
    std::size_t bytes_held() const;

    // Calls f(id, location) for every entry not taken, in no set order.
    template <class F>
    void for_each(F&& f) const
    {
        for (const entry& e : _entries)
            if (!e.taken)
                f(e.id, e.where());
    }

private:
    struct entry {
        obj_id id;
        std::uint64_t pos = 0;
        std::int64_t size = 0;
        std::int64_t ix_object = 0;
        std::uint64_t txid = 0;
        std::int16_t flags = 0;
        bool taken = false;

        location where() const { return {pos, size, ix_object, txid, flags}; }
    };
    static_assert(sizeof(entry) == 48);

    // A table slot holds an entry's position plus one; 0 is free.
    using slot = std::uint32_t;

    std::size_t home(const obj_id& id) const { return obj_id::hash_t{}(id) & (_slots.size() - 1); }
    std::size_t next(std::size_t i) const { return (i + 1) & (_slots.size() - 1); }
    // The slot that holds id's entry, or the free slot where it would go.
    std::size_t slot_of(const obj_id& id) const;
    void rehash(std::size_t slots);
    void free_slot(std::size_t hole);

    std::vector<entry, large_allocator<entry>> _entries;
    std::vector<slot, large_allocator<slot>> _slots;
    std::size_t _taken = 0;
};

} // namespace trel
