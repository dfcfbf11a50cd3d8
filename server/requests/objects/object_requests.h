#pragma once
// What the server sides of the object requests share: the live session a
// request names and the database it is connected to, and the widening of a
// list of requested ids by every object they reach.

#include <vector>

#include "protocol/message_handlers.h"
#include "rfx/objects/obj_id.h"
#include "database/DBConnectionIf.h"

namespace trel {

class CmdRequestObjectBase;
class CmdSessionBase;
class DBSession;
class ObjectDB;
class ResponseSessionBase;

// The live session bound to the request's "_session"; a request that names
// none (never bound to a session) raises exception_invalid_session_id.
DBSession& session_of(const CmdSessionBase& request);
// The same for a reply.
DBSession& session_of(const ResponseSessionBase& reply);
// The database the session is connected to; exception_objectmodel_not_found
// for a session that is connected to none.
ObjectDB& database_of(const DBSession& session);

// Logs the ids ("Requesting objects: " and their number, then the ids) and,
// when with_references is set or the request's options ask for it, replaces
// them by every object they reach at the session's snapshot, ascending and
// each once (an unknown id raises exception_unknown_objects).
void widen_request(const CmdRequestObjectBase& request, DBSession& session, std::vector<obj_id>& ids,
                   bool with_references);

} // namespace trel
