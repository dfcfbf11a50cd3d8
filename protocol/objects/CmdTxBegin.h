#pragma once
// A request for beginning a transaction that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdTxBegin : public CmdSessionBase {
public:
    static cls<CmdTxBegin> kmv_class; // "trel::CmdTxBegin"
    static void kmv_class_init(cls<CmdTxBegin>& c);

    // Every member empty; the reader fills them.
    CmdTxBegin();
    explicit CmdTxBegin(const ref<DBSession>& session);
    ~CmdTxBegin() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
