/*
 * Carries a request to take a queue's front object. It holds the same data as the peek request, so
 * only the class tells the two apart.
 */
#include "protocol/queues/CmdQueuePopObject.h"

namespace trel {

cls<CmdQueuePopObject> CmdQueuePopObject::kmv_class{"trel::CmdQueuePopObject"};

void CmdQueuePopObject::kmv_class_init(cls<CmdQueuePopObject>& c)
{
    c.base<CmdRequestObjectBase>();
    c.member(&CmdQueuePopObject::_queue, "_queue");
}

CmdQueuePopObject::CmdQueuePopObject() = default;
CmdQueuePopObject::CmdQueuePopObject(const ref<DBSession>& session, const ref<Queue>& queue)
    : CmdRequestObjectBase(session, fetch_options()), _queue(queue)
{
}
CmdQueuePopObject::~CmdQueuePopObject() = default;

// Passing this class's own descriptor is what marks the request as a pop.
void CmdQueuePopObject::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

ref<Queue> CmdQueuePopObject::queue() const { return _queue; }

} // namespace trel
