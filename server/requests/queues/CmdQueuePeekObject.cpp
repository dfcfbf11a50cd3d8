// Answers with the front object of a queue, and everything it reaches,
// without taking it and without waiting; an empty open queue raises
// exception_unknown_objects. A queue closed before or during the request
// answers its status instead.

#include "protocol/queues/CmdQueuePeekObject.h"

#include <memory>

#include "catalogue/Queue.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "error/server_exceptions.h"
#include "server/requests/queues/queue_delivery.h"
#include "server/requests/queues/queue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class queue_peek_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdQueuePeekObject&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> answer(&session);
        Queue* queue = queue_requests::resolve_or_refuse(request, session, request.queue(), answer);
        if (!queue)
            return;
        std::unique_ptr<ResponseObject> front;
        if (queue->good()) {
            const obj_id id = queue->peek();
            // The front id may be younger than the snapshot taken on entry.
            if (id != obj_id::null())
                queue_requests::refresh_snapshot(session);
            if (id == obj_id::null() && queue->good())
                throw exception_unknown_objects("Queue '" + queue->id().text() + "' is empty: no object to peek at");
            if (id != obj_id::null())
                front.reset(queue_requests::deliver(request, session, id));
        }
        if (!queue->good() || !front) {
            request.store_response(new ResponseQueue(answer, queue->status()));
            return;
        }
        request.store_response(front.release());
    }
};

const handler_registration<CmdQueuePeekObject, queue_peek_handler> CmdQueuePeekObject_handler;

} // namespace

} // namespace trel
