#pragma once
// A request for reverting a transaction that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdTxRevert : public CmdSessionBase {
public:
    static cls<CmdTxRevert> kmv_class; // "trel::CmdTxRevert"
    static void kmv_class_init(cls<CmdTxRevert>& c);

    // Every member empty; the reader fills them.
    CmdTxRevert();
    explicit CmdTxRevert(const ref<DBSession>& session);
    ~CmdTxRevert() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
