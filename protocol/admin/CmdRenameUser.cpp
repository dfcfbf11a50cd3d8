/*
 * Defines a request with no user ids in it; what it reflects comes from CmdSessionBase, and
 * execute_with receives this class's own descriptor.
 */
#include "protocol/admin/CmdRenameUser.h"

namespace trel {

cls<CmdRenameUser> CmdRenameUser::kmv_class{"trel::CmdRenameUser"};

void CmdRenameUser::kmv_class_init(cls<CmdRenameUser>& c)
{
    c.base<CmdSessionBase>();
}

CmdRenameUser::CmdRenameUser() = default;
CmdRenameUser::CmdRenameUser(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdRenameUser::~CmdRenameUser() = default;

void CmdRenameUser::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
