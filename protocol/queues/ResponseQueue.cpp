/*
 * Carries a queue's status back to the client, on top of the plain success reply. It is also the
 * base of the reply to opening a queue.
 */
#include "protocol/queues/ResponseQueue.h"

namespace trel {

cls<ResponseQueue> ResponseQueue::kmv_class{"trel::ResponseQueue"};

void ResponseQueue::kmv_class_init(cls<ResponseQueue>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseQueue::_status, "_status");
}

ResponseQueue::ResponseQueue() = default;
ResponseQueue::ResponseQueue(const ref<DBSession>& session, const Queue::QueueStatus& status)
    : ResponseSuccess(session), _status(status)
{
}
ResponseQueue::~ResponseQueue() = default;


// Returns a copy, so it stays valid after the response is gone.
Queue::QueueStatus ResponseQueue::status() const { return _status; }

} // namespace trel
