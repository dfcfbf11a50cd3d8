/*
 * Turns a queue's id into an object reply: the id is widened to what it reaches, moved to the
 * front of the list and passed on.
 */
#include "server/requests/queues/queue_delivery.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "error/server_exceptions.h"
#include "protocol/objects/CmdRequestObjectBase.h"
#include "protocol/objects/ResponseObject.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"
#include "server/types/DBSession.h"

namespace trel::queue_requests {

void refresh_snapshot(DBSession& session)
{
    DBCache& store = database_of(session).cache();
    store.reader_exit(session);
    store.reader_entry(session);
}

ResponseObject* deliver(const CmdRequestObjectBase& request, DBSession& session, const obj_id& id)
{
    if (id == obj_id::null())
        throw exception_unknown_objects(std::string("The queue holds no object to deliver"));
    std::vector<obj_id> ids{id};
    // The id can stand anywhere in the widened list: with ids {3, 7, 9} and id 7, the rotation
    // below gives {7, 3, 9}, the others keeping their order.
    widen_request(request, session, ids, true);
    // The object taken comes first, then what it reaches.
    if (const auto it = std::find(ids.begin(), ids.end(), id); it != ids.end())
        std::rotate(ids.begin(), it, it + 1);
    return new ResponseObject(ref<DBSession>(&session), std::move(ids), id);
}

} // namespace trel::queue_requests
