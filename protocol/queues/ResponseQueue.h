#pragma once
// A queue's status after a queue request.

#include "catalogue/Queue.h"
#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseQueue : public ResponseSuccess {
public:
    static cls<ResponseQueue> kmv_class; // "trel::ResponseQueue"
    static void kmv_class_init(cls<ResponseQueue>& c);

    ResponseQueue();
    ResponseQueue(const ref<DBSession>& session, const Queue::QueueStatus& status);
    ~ResponseQueue() override;

    Queue::QueueStatus status() const;

private:
    // Reflected, in the order in which they travel.
    Queue::QueueStatus _status;
};

} // namespace trel
