/*
 * Defines a request with no group names in it; the CmdSessionBase part is all it reflects, and
 * execute passes on its own descriptor.
 */
#include "protocol/admin/CmdRenameGroup.h"

namespace trel {

cls<CmdRenameGroup> CmdRenameGroup::kmv_class{"trel::CmdRenameGroup"};

void CmdRenameGroup::kmv_class_init(cls<CmdRenameGroup>& c)
{
    c.base<CmdSessionBase>();
}

CmdRenameGroup::CmdRenameGroup() = default;
CmdRenameGroup::CmdRenameGroup(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdRenameGroup::~CmdRenameGroup() = default;

void CmdRenameGroup::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
