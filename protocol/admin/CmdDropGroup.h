#pragma once
// A request for dropping a group that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdDropGroup : public CmdSessionBase {
public:
    static cls<CmdDropGroup> kmv_class; // "trel::CmdDropGroup"
    static void kmv_class_init(cls<CmdDropGroup>& c);

    // Every member empty; the reader fills them.
    CmdDropGroup();
    explicit CmdDropGroup(const ref<DBSession>& session);
    ~CmdDropGroup() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
