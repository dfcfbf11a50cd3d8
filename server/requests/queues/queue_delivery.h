#pragma once
// The object reply of a pop or peek: the id taken from the queue and every
// object it reaches, read at a snapshot taken after the id was taken.

#include "rfx/objects/obj_id.h"

namespace trel {

class CmdRequestObjectBase;
class DBSession;
class ResponseObject;

namespace queue_requests {

// Leaves the session's read snapshot, taken when the request entered the
// store, and takes a fresh one: an id pushed while a pop waited belongs to
// a commit after the old snapshot. The request's exit leaves the new one.
void refresh_snapshot(DBSession& session);

// The reply for the id, listed first before what it reaches (the null id, or one under which nothing is stored,
// raises exception_unknown_objects).
ResponseObject* deliver(const CmdRequestObjectBase& request, DBSession& session, const obj_id& id);

} // namespace queue_requests
} // namespace trel
