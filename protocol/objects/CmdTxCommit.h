#pragma once
// A request for committing a transaction that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdTxCommit : public CmdSessionBase {
public:
    static cls<CmdTxCommit> kmv_class; // "trel::CmdTxCommit"
    static void kmv_class_init(cls<CmdTxCommit>& c);

    // Every member empty; the reader fills them.
    CmdTxCommit();
    explicit CmdTxCommit(const ref<DBSession>& session);
    ~CmdTxCommit() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
