/*
 * Carries a close request that names its queue by reference, next to the session kept by the base
 * class.
 */
#include "protocol/queues/CmdQueueClose.h"

namespace trel {

cls<CmdQueueClose> CmdQueueClose::kmv_class{"trel::CmdQueueClose"};

void CmdQueueClose::kmv_class_init(cls<CmdQueueClose>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdQueueClose::_queue, "_queue");
}

CmdQueueClose::CmdQueueClose() = default;
CmdQueueClose::CmdQueueClose(const ref<DBSession>& session, const ref<Queue>& queue)
    : CmdSessionBase(session), _queue(queue)
{
}
CmdQueueClose::~CmdQueueClose() = default;

void CmdQueueClose::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// Queues belong to a database, so a session that is merely logged in is not enough.
session_needs CmdQueueClose::needs() const { return session_needs::database; }

ref<Queue> CmdQueueClose::queue() const { return _queue; }

} // namespace trel
