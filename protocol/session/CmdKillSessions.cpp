/*
 * Keeps the session-ending request readable at both ends. It reflects only its base, so the
 * session is all it adds to a plain command.
 */
#include "protocol/session/CmdKillSessions.h"

namespace trel {

cls<CmdKillSessions> CmdKillSessions::kmv_class{"trel::CmdKillSessions"};

void CmdKillSessions::kmv_class_init(cls<CmdKillSessions>& c)
{
    c.base<CmdSessionBase>();
}

CmdKillSessions::CmdKillSessions() = default;
CmdKillSessions::CmdKillSessions(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdKillSessions::~CmdKillSessions() = default;

void CmdKillSessions::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
