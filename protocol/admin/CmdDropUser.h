#pragma once
// A request for dropping a user that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdDropUser : public CmdSessionBase {
public:
    static cls<CmdDropUser> kmv_class; // "trel::CmdDropUser"
    static void kmv_class_init(cls<CmdDropUser>& c);

    // Every member empty; the reader fills them.
    CmdDropUser();
    explicit CmdDropUser(const ref<DBSession>& session);
    ~CmdDropUser() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
