#pragma once
// A request for ending sessions that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdKillSessions : public CmdSessionBase {
public:
    static cls<CmdKillSessions> kmv_class; // "trel::CmdKillSessions"
    static void kmv_class_init(cls<CmdKillSessions>& c);

    // Every member empty; the reader fills them.
    CmdKillSessions();
    explicit CmdKillSessions(const ref<DBSession>& session);
    ~CmdKillSessions() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
