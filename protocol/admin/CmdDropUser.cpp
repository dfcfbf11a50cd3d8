/*
 * Defines a request that holds no user id, just the CmdSessionBase part, and goes to execute_with
 * under its own descriptor.
 */
#include "protocol/admin/CmdDropUser.h"

namespace trel {

cls<CmdDropUser> CmdDropUser::kmv_class{"trel::CmdDropUser"};

void CmdDropUser::kmv_class_init(cls<CmdDropUser>& c)
{
    c.base<CmdSessionBase>();
}

CmdDropUser::CmdDropUser() = default;
CmdDropUser::CmdDropUser(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdDropUser::~CmdDropUser() = default;

void CmdDropUser::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
