#pragma once
// Opens the database's queue of that name, making an empty one on first use; answered by
// ResponseQueueOpen.

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdQueueOpen : public CmdSessionBase {
public:
    static cls<CmdQueueOpen> kmv_class; // "trel::CmdQueueOpen"
    static void kmv_class_init(cls<CmdQueueOpen>& c);

    // Every member empty; the reader fills them.
    CmdQueueOpen();
    CmdQueueOpen(const ref<DBSession>& session, const queue_id& queue_id);
    ~CmdQueueOpen() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const queue_id& queue() const;

private:
    // Reflected, in the order in which they travel.
    queue_id _queue_id;
};

} // namespace trel
