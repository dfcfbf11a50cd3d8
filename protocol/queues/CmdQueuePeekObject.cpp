/*
 * Carries a request to look at a queue's front object. The object-request base holds the session
 * and fetch options, and this class adds only the queue.
 */
#include "protocol/queues/CmdQueuePeekObject.h"

namespace trel {

cls<CmdQueuePeekObject> CmdQueuePeekObject::kmv_class{"trel::CmdQueuePeekObject"};

void CmdQueuePeekObject::kmv_class_init(cls<CmdQueuePeekObject>& c)
{
    c.base<CmdRequestObjectBase>();
    c.member(&CmdQueuePeekObject::_queue, "_queue");
}

CmdQueuePeekObject::CmdQueuePeekObject() = default;
// Callers cannot choose fetch options here; a default-constructed set always goes to the base.
CmdQueuePeekObject::CmdQueuePeekObject(const ref<DBSession>& session, const ref<Queue>& queue)
    : CmdRequestObjectBase(session, fetch_options()), _queue(queue)
{
}
CmdQueuePeekObject::~CmdQueuePeekObject() = default;

void CmdQueuePeekObject::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

ref<Queue> CmdQueuePeekObject::queue() const { return _queue; }

} // namespace trel
