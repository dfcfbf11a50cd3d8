#pragma once
// The object store's entry for one object id: the observers attached to it
// and its stored versions, newest first. A version is the number of the
// transaction that stored it (0 for one loaded from the database files) and
// where its record is.

#include <atomic>
#include <cstdint>

#include "rfx/objects/obj_id.h"
#include "store/ObjectObserver.h"
#include "store/lockfree_list.h"
#include "store/object_location.h"

namespace trel {

struct txinfo {
    std::uint64_t txid = 0;
    object_location location;
};

struct object_tx_details {
    using version_node = lockfree_list<txinfo>::node;
    using observer_node = lockfree_list<ObjectObserver*>::node;

    explicit object_tx_details(const obj_id& i) : id(i) {}
    object_tx_details(const object_tx_details&) = delete;
    object_tx_details& operator=(const object_tx_details&) = delete;
    // Frees the versions and observer nodes still linked.
    ~object_tx_details();

    // The newest version, or null.
    const txinfo* newest() const;
    // The newest version a snapshot at read sees: number at most read.
    const txinfo* visible(std::uint64_t read) const;

    obj_id id;
    lockfree_list<ObjectObserver*> observers;
    lockfree_list<txinfo> versions;
};

// An entry and a version of every object met are held for as long as the
// store lives: the entry stays three words, the version's node within 56
// bytes, what a 64-byte heap block holds.
static_assert(sizeof(object_tx_details) == 24, "an entry of the store grew");
static_assert(sizeof(object_tx_details::version_node) <= 56, "a version node outgrew its heap block");

} // namespace trel
