// Takes the front id of a queue, waiting while the queue is empty and open,
// and answers with that object and everything it reaches. The wait ends
// with a push or a close from another connection, or the database's
// shutdown; a closed queue answers its status. An interrupt, the server's
// stop and a peer that went away end it too, as they end every long
// request: a client that is gone holds no thread. The read snapshot is left
// for the wait and taken afresh after it, so the object of an id pushed
// meanwhile is found.

#include "protocol/queues/CmdQueuePopObject.h"

#include <chrono>

#include "catalogue/Queue.h"
#include "error/server_exceptions.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"
#include "server/requests/queues/queue_delivery.h"
#include "server/requests/queues/queue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

// How often a waiting pop looks for an interrupt and for its peer.
constexpr std::chrono::milliseconds wait_turn{100};

class queue_pop_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdQueuePopObject&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> answer(&session);
        Queue* queue = queue_requests::resolve_or_refuse(request, session, request.queue(), answer);
        if (!queue)
            return;
        if (!queue->good()) {
            request.store_response(new ResponseQueue(answer, queue->status()));
            return;
        }
        // No snapshot is held while waiting: it would keep old versions
        // alive for as long as the queue stays empty.
        DBCache& store = database_of(session).cache();
        store.reader_exit(session);
        obj_id taken;
        bool gone = false;
        try {
            taken = queue->wait_and_pop(
                [&] {
                    session.check_cancel_flag();
                    gone = connection.peer_gone();
                    return gone;
                },
                wait_turn);
        } catch (...) {
            store.reader_entry(session);
            throw;
        }
        store.reader_entry(session);
        if (gone && taken == obj_id::null())
            throw exception_operation_cancelled();
        request.store_response(queue_requests::deliver(request, session, taken));
    }
};

const handler_registration<CmdQueuePopObject, queue_pop_handler> CmdQueuePopObject_handler;

} // namespace

} // namespace trel
