#pragma once
// A request for renaming a group that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdRenameGroup : public CmdSessionBase {
public:
    static cls<CmdRenameGroup> kmv_class; // "trel::CmdRenameGroup"
    static void kmv_class_init(cls<CmdRenameGroup>& c);

    // Every member empty; the reader fills them.
    CmdRenameGroup();
    explicit CmdRenameGroup(const ref<DBSession>& session);
    ~CmdRenameGroup() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
