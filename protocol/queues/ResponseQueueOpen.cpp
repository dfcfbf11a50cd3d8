/*
 * Extends the queue status reply with a reference to the opened queue.
 */
#include "protocol/queues/ResponseQueueOpen.h"

namespace trel {

cls<ResponseQueueOpen> ResponseQueueOpen::kmv_class{"trel::ResponseQueueOpen"};

void ResponseQueueOpen::kmv_class_init(cls<ResponseQueueOpen>& c)
{
    // The base is ResponseQueue, not ResponseSuccess, so the status is reflected through it and
    // must not be registered again here.
    c.base<ResponseQueue>();
    c.member(&ResponseQueueOpen::_queue, "_queue");
}

ResponseQueueOpen::ResponseQueueOpen() = default;
ResponseQueueOpen::ResponseQueueOpen(const ref<DBSession>& session, const Queue::QueueStatus& status,
                                     const ref<Queue>& queue)
    : ResponseQueue(session, status), _queue(queue)
{
}
ResponseQueueOpen::~ResponseQueueOpen() = default;


ref<Queue> ResponseQueueOpen::queue() const { return _queue; }

} // namespace trel
