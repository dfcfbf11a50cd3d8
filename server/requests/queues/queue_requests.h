#pragma once
// What the server sides of the queue requests share: handing a queue to the
// peer of the connection and finding it again from a request's reference.
//
// A queue reference names the queue only on the connection that received
// it: the connection's object model gives the queue its id and keeps it
// among the objects it handed out. A request's reference resolves only
// there, so a null id, an id from another connection or a queue record the
// request brought itself names no queue.

#include "rfx/objects/ref.h"

namespace trel {

class Cmd;
class DBSession;
class Queue;

namespace queue_requests {

// The reference to send for the queue on the session's connection; the null
// reference when the session has no connection model.
ref<Queue> hand_out(DBSession& session, Queue& queue);

// The queue the reference names on the session's connection, or null.
Queue* resolve(DBSession& session, const ref<Queue>& named);

// The same; when it names none, the request is answered with a plain
// failure naming `answer`, and the result is null.
Queue* resolve_or_refuse(Cmd& request, DBSession& session, const ref<Queue>& named, const ref<DBSession>& answer);

} // namespace queue_requests
} // namespace trel
