// The newest stored version of each object a client holds, and of every
// object those reach, read at one snapshot. Ids the store does not know (an
// object the client made but never committed, a reference to one) are left
// out of the answer: they cannot spoil the status of the others.

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"

#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

// The store's entries of the ids it knows, in ascending id order.
std::vector<object_tx_details*> known_entries(DBCache& store, DBSession& session, const std::vector<obj_id>& ids)
{
    try {
        return store.read_oi(session, ids);
    } catch (const exception_unknown_objects&) {
        // Some are unknown: ask one by one and keep the rest.
    }
    std::vector<object_tx_details*> found;
    found.reserve(ids.size());
    for (const obj_id& id : ids) {
        try {
            const std::vector<object_tx_details*> one = store.read_oi(session, std::vector<obj_id>{id});
            found.insert(found.end(), one.begin(), one.end());
        } catch (const exception_unknown_objects&) {
        }
    }
    return found;
}

class object_status_handler : public request_handler {
public:
    bool enter(Cmd& request, std::istream&) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().reader_entry(session);
        return true;
    }
    void exit(Cmd& request) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().reader_exit(session);
    }
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        const auto& request = static_cast<const CmdObjectStatus&>(cmd);
        DBSession& session = *connection.session();
        DBCache& store = database_of(session).cache();
        const std::uint64_t read = session.read_txid.load();
        // The client's versions play no part: the answer comes from the ids.
        std::unordered_set<obj_id, obj_id::hash_t> seen;
        std::vector<obj_id> wave;
        for (const CmdObjectStatus::ClientInfo& c : request.client_status())
            if (seen.insert(c.id).second)
                wave.push_back(c.id);
        // Widened by every object reachable through the versions the
        // snapshot sees.
        std::vector<const object_tx_details*> reached;
        while (!wave.empty()) {
            const std::vector<object_tx_details*> entries = known_entries(store, session, wave);
            wave.clear();
            for (const object_tx_details* e : entries) {
                reached.push_back(e);
                const txinfo* v = e->visible(read);
                if (v == nullptr) {
                    if (Log::warning.active())
                        Log::warning(LogEntry("No tx vector: " + static_cast<std::string>(e->id)));
                    continue;
                }
                for (const obj_id& r : v->location.refs)
                    if (seen.insert(r).second)
                        wave.push_back(r);
            }
        }
        std::sort(reached.begin(), reached.end(),
                  [](const object_tx_details* a, const object_tx_details* b) { return a->id < b->id; });
        std::vector<ResponseObjectStatus::ServerInfo> status;
        status.reserve(reached.size());
        // The newest version the store holds, whether or not the snapshot
        // sees it; a deleted object with the version it was deleted at.
        for (const object_tx_details* d : reached)
            if (const txinfo* newest = d->newest())
                status.emplace_back(d->id, newest->location.version.value(), 0);
        cmd.store_response(new ResponseObjectStatus(ref<DBSession>(&session), status));
    }
};

} // namespace

const handler_registration<CmdObjectStatus, object_status_handler> CmdObjectStatus_handler;

} // namespace trel
