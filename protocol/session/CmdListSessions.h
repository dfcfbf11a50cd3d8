#pragma once
// A request for a list of sessions that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdListSessions : public CmdSessionBase {
public:
    static cls<CmdListSessions> kmv_class; // "trel::CmdListSessions"
    static void kmv_class_init(cls<CmdListSessions>& c);

    // Every member empty; the reader fills them.
    CmdListSessions();
    explicit CmdListSessions(const ref<DBSession>& session);
    ~CmdListSessions() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
