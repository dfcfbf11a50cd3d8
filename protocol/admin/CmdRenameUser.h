#pragma once
// A request for renaming a user that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdRenameUser : public CmdSessionBase {
public:
    static cls<CmdRenameUser> kmv_class; // "trel::CmdRenameUser"
    static void kmv_class_init(cls<CmdRenameUser>& c);

    // Every member empty; the reader fills them.
    CmdRenameUser();
    explicit CmdRenameUser(const ref<DBSession>& session);
    ~CmdRenameUser() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
