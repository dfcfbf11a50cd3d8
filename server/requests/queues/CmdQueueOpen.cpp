// Opens the database's queue of a name (made empty and open on first use)
// and hands the connection a reference to it.

#include "protocol/queues/CmdQueueOpen.h"

#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/ResponseFailed.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"
#include "server/requests/queues/queue_requests.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class queue_open_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdQueueOpen&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> answer(&session);
        Queue* queue = database_of(session).open_queue(request.queue());
        // Without a connection model there is no way to name the queue later.
        const ref<Queue> handed = queue ? queue_requests::hand_out(session, *queue) : ref<Queue>();
        const bool opened = handed.object_id() != obj_id::null();
        if (Log::info.active())
            Log::info(LogEntrySession(typeid(CmdQueueOpen), logged_session(session),
                                      "Open queue " + request.queue().text() + (opened ? " succeeded" : " failed")));
        if (!opened) {
            request.store_response(new ResponseFailed(answer));
            return;
        }
        request.store_response(new ResponseQueueOpen(answer, queue->status(), handed));
    }
};

const handler_registration<CmdQueueOpen, queue_open_handler> CmdQueueOpen_handler;

} // namespace

} // namespace trel
