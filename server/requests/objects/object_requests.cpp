/*
 * Turns the session reference carried by a request or reply into a live DBSession, and that
 * session into its ObjectDB. Both steps throw on a null pointer, so callers receive references
 * they need not test. The widening of an id list builds on the same database lookup and changes
 * the caller's vector in place.
 */
#include "server/requests/objects/object_requests.h"

#include <string>

#include "catalogue/fetch_options.h"
#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "protocol/objects/CmdRequestObjectBase.h"
#include "protocol/ResponseSessionBase.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

DBSession& live_session(const ref<DBSession>& named)
{
    // Resolved through the connection's model when the reference only
    // carries the id: a connection already bound leaves the request's
    // reference as it was read.
    DBSession* session = named.ptr_t();
    if (!session)
        throw exception_invalid_session_id();
    return *session;
}

} // namespace

DBSession& session_of(const CmdSessionBase& request) { return live_session(request.session()); }

DBSession& session_of(const ResponseSessionBase& reply) { return live_session(reply.session()); }

ObjectDB& database_of(const DBSession& session)
{
    ObjectDB* db = session.database();
    if (!db)
        throw exception_objectmodel_not_found();
    return *db;
}

void widen_request(const CmdRequestObjectBase& request, DBSession& session, std::vector<obj_id>& ids,
                   bool with_references)
{
    // The text is built only while tracing is on, as it grows with the list; it shows the ids
    // before any widening.
    if (Log::trace.active()) {
        const ref<DBSession> named = request.session();
        Log::trace(LogEntrySession(typeid(CmdRequestObjectBase), named,
                                   "Requesting objects: " + std::to_string(ids.size())));
        std::string list;
        for (const obj_id& id : ids)
            (list += static_cast<std::string>(id)) += '\n';
        Log::trace(LogEntrySession(typeid(CmdRequestObjectBase), named, list));
    }
    // Either condition is enough. With neither, the ids keep their order and duplicates, and a
    // session without a database raises nothing here.
    if (with_references || request.options().references())
        database_of(session).cache().collect_referenced_obj_ids(session, ids);
}

} // namespace trel
