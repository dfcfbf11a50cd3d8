#pragma once
// The status of an opened queue and the reference to name it by in later queue requests on the same
// connection.

#include "catalogue/Queue.h"
#include "protocol/queues/ResponseQueue.h"
#include "rfx/objects/ref.h"

namespace trel {

class ResponseQueueOpen : public ResponseQueue {
public:
    static cls<ResponseQueueOpen> kmv_class; // "trel::ResponseQueueOpen"
    static void kmv_class_init(cls<ResponseQueueOpen>& c);

    ResponseQueueOpen();
    ResponseQueueOpen(const ref<DBSession>& session, const Queue::QueueStatus& status, const ref<Queue>& queue);
    ~ResponseQueueOpen() override;

    ref<Queue> queue() const;

private:
    // Reflected, in the order in which they travel.
    ref<Queue> _queue;
};

} // namespace trel
