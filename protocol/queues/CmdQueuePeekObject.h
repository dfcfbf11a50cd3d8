#pragma once
// Delivers the front object of a queue, with every object it refers to, without taking it off and
// without waiting.

#include "catalogue/Queue.h"
#include "protocol/objects/CmdRequestObjectBase.h"
#include "rfx/objects/ref.h"

namespace trel {

class CmdQueuePeekObject : public CmdRequestObjectBase {
public:
    static cls<CmdQueuePeekObject> kmv_class; // "trel::CmdQueuePeekObject"
    static void kmv_class_init(cls<CmdQueuePeekObject>& c);

    CmdQueuePeekObject();
    // Options 0.
    CmdQueuePeekObject(const ref<DBSession>& session, const ref<Queue>& queue);
    ~CmdQueuePeekObject() override;
    void execute(const DBConnectionIf& connection) override;

    ref<Queue> queue() const;

private:
    // Reflected, in the order in which they travel.
    ref<Queue> _queue;
};

} // namespace trel
