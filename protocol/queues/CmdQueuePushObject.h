#pragma once
// Commits objects, as CmdUpdateObjects does (its records follow the
// request), and then appends ids to a queue; answered by ResponseQueue.

#include <vector>

#include "catalogue/Queue.h"
#include "protocol/objects/CmdUpdateObjects.h"

namespace trel {

class CmdQueuePushObject : public CmdUpdateObjects {
public:
    static cls<CmdQueuePushObject> kmv_class; // "trel::CmdQueuePushObject"
    static void kmv_class_init(cls<CmdQueuePushObject>& c);

    CmdQueuePushObject();
    // The objects to commit (as given), the queue and the ids to append.
    CmdQueuePushObject(const ref<DBSession>& session, object_model& model, const PeerDetails& peer,
                       const std::vector<const obj_info*>& objects, const ref<Queue>& queue,
                       const std::vector<obj_id>& to_queue);
    CmdQueuePushObject(const ref<DBSession>& session, object_model& model, const PeerDetails& peer,
                       const std::vector<const obj_info*>& objects, const ref<Queue>& queue, const obj_id& to_queue);
    ~CmdQueuePushObject() override;

    void execute(const DBConnectionIf& connection) override;

    ref<Queue> queue() const { return _queue; }
    const std::vector<obj_id>& objects_to_queue() const { return _objects_to_queue; }

private:
    // Reflected, in the order in which they travel.
    ref<Queue> _queue;
    std::vector<obj_id> _objects_to_queue;
};

} // namespace trel
