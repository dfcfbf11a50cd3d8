/*
 * Combines an object update with a queue append in one request. The update base takes the model,
 * peer, session and objects, while this class adds the queue and the ids, which both constructors
 * store as a vector.
 */
#include "protocol/queues/CmdQueuePushObject.h"

namespace trel {

cls<CmdQueuePushObject> CmdQueuePushObject::kmv_class{"trel::CmdQueuePushObject"};

void CmdQueuePushObject::kmv_class_init(cls<CmdQueuePushObject>& c)
{
    c.base<CmdUpdateObjects>();
    c.member(&CmdQueuePushObject::_queue, "_queue");
    c.member(&CmdQueuePushObject::_objects_to_queue, "_objects_to_queue");
}

CmdQueuePushObject::CmdQueuePushObject() = default;

// The two lists are independent: objects are committed, to_queue is appended. An id given only in
// to_queue is not committed by this request.
CmdQueuePushObject::CmdQueuePushObject(const ref<DBSession>& session, object_model& model, const PeerDetails& peer,
                                       const std::vector<const obj_info*>& objects, const ref<Queue>& queue,
                                       const std::vector<obj_id>& to_queue)
    : CmdUpdateObjects(model, peer, session, objects), _queue(queue), _objects_to_queue(to_queue)
{
}

// Convenience form for a single id: the braces build a one-element vector, so the request looks
// the same as one made from a list of one.
CmdQueuePushObject::CmdQueuePushObject(const ref<DBSession>& session, object_model& model, const PeerDetails& peer,
                                       const std::vector<const obj_info*>& objects, const ref<Queue>& queue,
                                       const obj_id& to_queue)
    : CmdUpdateObjects(model, peer, session, objects), _queue(queue), _objects_to_queue{to_queue}
{
}

CmdQueuePushObject::~CmdQueuePushObject() = default;

void CmdQueuePushObject::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
