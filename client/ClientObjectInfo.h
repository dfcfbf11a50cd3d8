#pragma once
// What a client object model keeps per object it tracks: whether the object
// must go out with the next commit that reaches it, and its versions as the
// client, the last exchange with the server and the server's last report
// see them.

#include <cstddef>

#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_list.h"
#include "rfx/objects/record_digest.h"

namespace trel {

class ClientObjectInfo : public model_data {
public:
    ClientObjectInfo() : ClientObjectInfo(nullptr, false) {}
    ClientObjectInfo(obj_info* record, bool is_pending) : info(record), pending(is_pending) {}
    ~ClientObjectInfo() override;

    // Changed on the client since it was last read or accepted by the server.
    bool client_changed() const { return pending || client_version > download_version; }
    // The server reported a newer version than the one last read or written.
    bool server_changed() const { return server_version > download_version; }

    // The object-list record this state belongs to.
    obj_info* info;
    // New on the client, or marked updated since it was last read or written.
    bool pending;
    // Its versions went to the server in the last object-status exchange.
    bool reported = false;
    // Counts the client's changes.
    obj_version client_version;
    // The version when the object was last read from or accepted by the server.
    obj_version download_version;
    // The newest version the server reported.
    obj_version server_version;
    // The server holds a version of it: it was read from the server or a
    // commit of it was accepted.
    bool stored = false;
    // A commit of it was refused as a concurrent update: the server holds a
    // newer copy, which the next read of it takes in whatever the conflict
    // mode (the refused change is dropped).
    bool behind = false;
    // The digest of its record as last read from the server or accepted by
    // it: a commit that lists the object compares it with the record it
    // would send now, so that a change not marked updated is stored too.
    // Unknown when the record was not taken whole (a large one) or was of
    // an older version of the class.
    record_digest digest;
    // Its place in the model's list of the states it keeps.
    std::size_t slot = 0;
};

} // namespace trel
