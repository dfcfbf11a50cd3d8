#pragma once
// A request for rolling back a transaction that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdTxRollback : public CmdSessionBase {
public:
    static cls<CmdTxRollback> kmv_class; // "trel::CmdTxRollback"
    static void kmv_class_init(cls<CmdTxRollback>& c);

    // Every member empty; the reader fills them.
    CmdTxRollback();
    explicit CmdTxRollback(const ref<DBSession>& session);
    ~CmdTxRollback() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
