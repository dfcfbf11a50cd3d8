/*
 * Ties queue references to one connection through the session's CommandObjectModel: hand_out
 * registers the queue there, and resolve looks a request's id up in that same model.
 */
#include "server/requests/queues/queue_requests.h"

#include "catalogue/Queue.h"
#include "protocol/Cmd.h"
#include "protocol/ResponseFailed.h"
#include "database/CommandObjectModel.h"
#include "server/types/DBSession.h"

namespace trel::queue_requests {

namespace {

// Null for a session without a model and for one whose model is of another type.
CommandObjectModel* queue_connection_model(const DBSession& session)
{
    return dynamic_cast<CommandObjectModel*>(session.model());
}

} // namespace

ref<Queue> hand_out(DBSession& session, Queue& queue)
{
    CommandObjectModel* model = queue_connection_model(session);
    if (!model)
        return ref<Queue>();
    model->hand_out(obj_ref(Queue::kmv_class, &queue));
    // Bound to the model, the reference carries the id the model gave.
    ref<Queue> r(&queue);
    r.set_model(model);
    return r;
}

Queue* resolve(DBSession& session, const ref<Queue>& named)
{
    const CommandObjectModel* model = queue_connection_model(session);
    const obj_id id = named.object_id();
    if (!model || id == obj_id::null() || id == obj_id::na())
        return nullptr;
    const obj_ref found = model->handed_out(id);
    // The class is checked before the cast below, which checks nothing itself and would treat an
    // object of another class as a Queue.
    if (!found.ptr() || found.cls() != &Queue::kmv_class)
        return nullptr;
    return static_cast<Queue*>(found.ptr());
}

Queue* resolve_or_refuse(Cmd& request, DBSession& session, const ref<Queue>& named, const ref<DBSession>& answer)
{
    Queue* queue = resolve(session, named);
    // The failure is already stored here, so a caller that gets null just returns.
    if (!queue)
        request.store_response(new ResponseFailed(answer));
    return queue;
}

} // namespace trel::queue_requests
