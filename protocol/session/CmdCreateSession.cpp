/*
 * Carries the request that obtains a session. It derives from Cmd directly, not CmdSessionBase,
 * and so adds nothing to reflect.
 */
#include "protocol/session/CmdCreateSession.h"

namespace trel {

cls<CmdCreateSession> CmdCreateSession::kmv_class{"trel::CmdCreateSession"};

void CmdCreateSession::kmv_class_init(cls<CmdCreateSession>& c)
{
    c.base<Cmd>();
}

CmdCreateSession::CmdCreateSession() = default;
CmdCreateSession::~CmdCreateSession() = default;

void CmdCreateSession::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
