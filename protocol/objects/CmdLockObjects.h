#pragma once
// A request for locking objects that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdLockObjects : public CmdSessionBase {
public:
    static cls<CmdLockObjects> kmv_class; // "trel::CmdLockObjects"
    static void kmv_class_init(cls<CmdLockObjects>& c);

    // Every member empty; the reader fills them.
    CmdLockObjects();
    explicit CmdLockObjects(const ref<DBSession>& session);
    ~CmdLockObjects() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
