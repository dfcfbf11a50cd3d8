#pragma once
// The first request on a new connection: it carries no session, because it is the request that
// obtains one. The reply (ResponseSuccess) names the session every later request of the client
// carries.

#include "protocol/Cmd.h"

namespace trel {

class CmdCreateSession : public Cmd {
public:
    static cls<CmdCreateSession> kmv_class; // "trel::CmdCreateSession"
    static void kmv_class_init(cls<CmdCreateSession>& c);

    CmdCreateSession();
    ~CmdCreateSession() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
