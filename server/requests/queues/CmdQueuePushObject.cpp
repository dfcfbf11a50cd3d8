// Appends ids to a queue once the request's objects are committed (the
// commit runs as for CmdUpdateObjects, before this). A closed queue takes
// nothing; a reference this connection was not handed is refused, and the
// committed objects stay committed in both cases.

#include "protocol/queues/CmdQueuePushObject.h"

#include "catalogue/Queue.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/requests/queues/queue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class queue_push_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdQueuePushObject&>(cmd);
        DBSession& session = *connection.session();
        Queue* queue = queue_requests::resolve_or_refuse(request, session, request.queue(), request.session());
        if (!queue)
            return;
        // The commit is visible at the snapshot mark before its ids are
        // queued, so a pop that takes one can read the object.
        if (queue->good() && !request.objects_to_queue().empty())
            queue->push(request.objects_to_queue());
        request.store_response(new ResponseQueue(request.session(), queue->status()));
    }
};

const handler_registration<CmdQueuePushObject, queue_push_handler> CmdQueuePushObject_handler;

} // namespace

} // namespace trel
