#pragma once
// A client session of the server.
//
// Libraries below the server name sessions too (the log's session entries
// refer to one), so the class and its descriptor are defined in this header
// alone, with nothing to link: keep kmv_class and kmv_class_init inline here
// when the session grows, so that those libraries never link the server.

#include <atomic>
#include <cstdint>

#include "rfx/cls.h"
#include "rfx/object_size.h"

namespace trel {

class DBSession {
public:
    static inline cls<DBSession> kmv_class{"trel::DBSession"};
    static void kmv_class_init(cls<DBSession>&) {}

    // The object store's state of the session. Other sessions' threads read
    // the numbers (to find the oldest snapshot), so they are atomic.

    // Held in read_txid and write_txid while the session neither reads nor writes.
    static constexpr std::uint64_t idle_txid = ~std::uint64_t(0);

    // The snapshot the session reads at, while it reads or writes.
    std::atomic<std::uint64_t> read_txid{idle_txid};
    // The number of the session's own transaction, while it writes.
    std::atomic<std::uint64_t> write_txid{idle_txid};
    // Data and index space reserved for that transaction, and what the
    // request announced.
    std::uint64_t tx_data_pos = 0;
    object_size tx_data_bytes;
    object_size tx_object_count;
    std::uint64_t tx_index_pos = 0;
    // Set between the start and the end of a read.
    std::atomic<bool> reading{false};
    // Set between the start and the end of a write.
    bool writing = false;
    // Versions taken out of the store's lists are freed only once every
    // session that could still stand on them has left: the store's
    // reclamation epoch when the session entered, all ones while idle.
    std::atomic<std::uint64_t> store_epoch{idle_txid};
};

} // namespace trel
