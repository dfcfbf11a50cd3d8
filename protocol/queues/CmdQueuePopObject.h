#pragma once
// Takes the front id of a queue, waiting while the queue is empty and open, and delivers that
// object with every object it refers to in a ResponseObject.

#include "catalogue/Queue.h"
#include "protocol/objects/CmdRequestObjectBase.h"
#include "rfx/objects/ref.h"

namespace trel {

class CmdQueuePopObject : public CmdRequestObjectBase {
public:
    static cls<CmdQueuePopObject> kmv_class; // "trel::CmdQueuePopObject"
    static void kmv_class_init(cls<CmdQueuePopObject>& c);

    CmdQueuePopObject();
    // Options 0.
    CmdQueuePopObject(const ref<DBSession>& session, const ref<Queue>& queue);
    ~CmdQueuePopObject() override;
    void execute(const DBConnectionIf& connection) override;

    ref<Queue> queue() const;

private:
    // Reflected, in the order in which they travel.
    ref<Queue> _queue;
};

} // namespace trel
