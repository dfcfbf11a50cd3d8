#pragma once
// The next batch of a selection of objects, looked up while the client reads
// the last one. Once a batch of objects went out and ids are left to fetch,
// the connection's thread takes the ids the next batch would take, widens
// them as the batch's form asks and looks up the store's entries of the
// records that are to follow it, before it waits for the next request. A
// fetch of the same form that comes next is answered with them when the
// store's snapshot has not moved since, so the reply is what the fetch
// would have made itself: the server does the lookups of batch k + 1 while
// the client decodes batch k, and only copies the records when asked.
//
// One batch at most, kept by the connection and used on its thread alone,
// with the session's turn held. Any request other than a fetch lets it go,
// so does a fetch it does not fit, the end of the selection and the end of
// the connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rfx/objects/obj_id.h"

namespace trel {

class ObjectDB;
struct object_tx_details;

struct batch_ahead {
    // The form a batch was asked in: the return type's code and the fetch
    // options as they travel.
    struct form {
        unsigned char type = 0;
        std::uint32_t options = 0;
        bool operator==(const form&) const = default;
    };

    // One batch looked up ahead.
    struct page {
        form asked;
        // The database and its snapshot mark the batch was looked up in.
        const ObjectDB* database = nullptr;
        std::uint64_t snapshot = 0;
        // The ids the batch takes off the selection, in selection order.
        std::vector<obj_id> held;
        // Those of them the snapshot reads: objects erased since the
        // selection are passed over.
        std::vector<obj_id> batch;
        // The ids whose records follow the reply: the batch widened as its
        // form asks, ascending, each once.
        std::vector<obj_id> records;
        // The store's entries of those ids, in their order (a database's
        // entries live as long as it is open).
        std::vector<object_tx_details*> entries;
    };

    // Set by a batch of objects that left ids to fetch: the form of the
    // batch to look up once the reply went out.
    std::optional<form> wanted;
    // Looked up ahead, waiting for the next fetch.
    std::unique_ptr<page> kept;

    void clear()
    {
        wanted.reset();
        kept.reset();
    }
};

} // namespace trel
