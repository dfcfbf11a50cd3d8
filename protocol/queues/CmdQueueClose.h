#pragma once
// Closes a queue: its ids are dropped and every waiter is woken. The reference is one this
// connection was handed.

#include "catalogue/Queue.h"
#include "protocol/CmdSessionBase.h"
#include "rfx/objects/ref.h"

namespace trel {

class CmdQueueClose : public CmdSessionBase {
public:
    static cls<CmdQueueClose> kmv_class; // "trel::CmdQueueClose"
    static void kmv_class_init(cls<CmdQueueClose>& c);

    // Every member empty; the reader fills them.
    CmdQueueClose();
    CmdQueueClose(const ref<DBSession>& session, const ref<Queue>& queue);
    ~CmdQueueClose() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    ref<Queue> queue() const;

private:
    // Reflected, in the order in which they travel.
    ref<Queue> _queue;
};

} // namespace trel
