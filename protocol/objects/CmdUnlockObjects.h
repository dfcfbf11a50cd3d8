#pragma once
// A request for unlocking objects that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdUnlockObjects : public CmdSessionBase {
public:
    static cls<CmdUnlockObjects> kmv_class; // "trel::CmdUnlockObjects"
    static void kmv_class_init(cls<CmdUnlockObjects>& c);

    // Every member empty; the reader fills them.
    CmdUnlockObjects();
    explicit CmdUnlockObjects(const ref<DBSession>& session);
    ~CmdUnlockObjects() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
