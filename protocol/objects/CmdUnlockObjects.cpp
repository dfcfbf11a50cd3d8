/*
 * Describes the request as CmdSessionBase without further members; the session is all a caller can
 * give it, and no object ids are carried.
 */
#include "protocol/objects/CmdUnlockObjects.h"

namespace trel {

cls<CmdUnlockObjects> CmdUnlockObjects::kmv_class{"trel::CmdUnlockObjects"};

void CmdUnlockObjects::kmv_class_init(cls<CmdUnlockObjects>& c)
{
    c.base<CmdSessionBase>();
}

CmdUnlockObjects::CmdUnlockObjects() = default;
CmdUnlockObjects::CmdUnlockObjects(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdUnlockObjects::~CmdUnlockObjects() = default;

void CmdUnlockObjects::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
