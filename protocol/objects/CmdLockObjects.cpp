/*
 * Describes the request to the reflection layer as CmdSessionBase and nothing more, so the object
 * holds no list of what to lock.
 */
#include "protocol/objects/CmdLockObjects.h"

namespace trel {

cls<CmdLockObjects> CmdLockObjects::kmv_class{"trel::CmdLockObjects"};

void CmdLockObjects::kmv_class_init(cls<CmdLockObjects>& c)
{
    c.base<CmdSessionBase>();
}

CmdLockObjects::CmdLockObjects() = default;
CmdLockObjects::CmdLockObjects(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdLockObjects::~CmdLockObjects() = default;

void CmdLockObjects::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
