#pragma once
// Rebuilds every type and field index of the database from the stored objects.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdRebuildAllIndices : public CmdSessionBase {
public:
    static cls<CmdRebuildAllIndices> kmv_class; // "trel::CmdRebuildAllIndices"
    static void kmv_class_init(cls<CmdRebuildAllIndices>& c);

    // Every member empty; the reader fills them.
    CmdRebuildAllIndices();
    explicit CmdRebuildAllIndices(const ref<DBSession>& session);
    ~CmdRebuildAllIndices() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;
};

} // namespace trel
