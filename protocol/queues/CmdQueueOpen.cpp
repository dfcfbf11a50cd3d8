/*
 * Carries an open request that names its queue by id, since the client holds no reference until
 * the reply brings one.
 */
#include "protocol/queues/CmdQueueOpen.h"

namespace trel {

cls<CmdQueueOpen> CmdQueueOpen::kmv_class{"trel::CmdQueueOpen"};

void CmdQueueOpen::kmv_class_init(cls<CmdQueueOpen>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdQueueOpen::_queue_id, "_queue_id");
}

CmdQueueOpen::CmdQueueOpen() = default;
CmdQueueOpen::CmdQueueOpen(const ref<DBSession>& session, const queue_id& queue_id)
    : CmdSessionBase(session), _queue_id(queue_id)
{
}
CmdQueueOpen::~CmdQueueOpen() = default;

void CmdQueueOpen::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// The name is looked up within one database, so the session must already be connected to it.
session_needs CmdQueueOpen::needs() const { return session_needs::database; }

const queue_id& CmdQueueOpen::queue() const { return _queue_id; }

} // namespace trel
