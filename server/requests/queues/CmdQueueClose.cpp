// Closes a queue for every user of it: its ids are dropped and its waiters
// woken. A reference this connection was not handed is refused.

#include "protocol/queues/CmdQueueClose.h"

#include "catalogue/Queue.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/requests/queues/queue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class queue_close_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdQueueClose&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> answer(&session);
        Queue* queue = queue_requests::resolve_or_refuse(request, session, request.queue(), answer);
        if (!queue)
            return;
        queue->close();
        request.store_response(new ResponseQueue(answer, queue->status()));
    }
};

const handler_registration<CmdQueueClose, queue_close_handler> CmdQueueClose_handler;

} // namespace

} // namespace trel
