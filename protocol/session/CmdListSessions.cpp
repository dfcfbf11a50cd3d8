/*
 * Keeps the session-listing request readable at both ends. Like the session-ending request, it has
 * no fields of its own and reflects only its base.
 */
#include "protocol/session/CmdListSessions.h"

namespace trel {

cls<CmdListSessions> CmdListSessions::kmv_class{"trel::CmdListSessions"};

void CmdListSessions::kmv_class_init(cls<CmdListSessions>& c)
{
    c.base<CmdSessionBase>();
}

CmdListSessions::CmdListSessions() = default;
CmdListSessions::CmdListSessions(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdListSessions::~CmdListSessions() = default;

void CmdListSessions::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
