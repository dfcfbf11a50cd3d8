#pragma once
// Asks for the database's whole class catalogue; answered by ResponseClassDesc.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdGetClassDesc : public CmdSessionBase {
public:
    static cls<CmdGetClassDesc> kmv_class; // "trel::CmdGetClassDesc"
    static void kmv_class_init(cls<CmdGetClassDesc>& c);

    // Every member empty; the reader fills them.
    CmdGetClassDesc();
    explicit CmdGetClassDesc(const ref<DBSession>& session);
    ~CmdGetClassDesc() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;
};

} // namespace trel
