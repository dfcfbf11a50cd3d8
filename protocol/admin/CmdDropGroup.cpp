/*
 * Defines a request with no group name in it: just the CmdSessionBase part, handed to execute_with
 * under this class's own descriptor.
 */
#include "protocol/admin/CmdDropGroup.h"

namespace trel {

cls<CmdDropGroup> CmdDropGroup::kmv_class{"trel::CmdDropGroup"};

void CmdDropGroup::kmv_class_init(cls<CmdDropGroup>& c)
{
    c.base<CmdSessionBase>();
}

CmdDropGroup::CmdDropGroup() = default;
CmdDropGroup::CmdDropGroup(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdDropGroup::~CmdDropGroup() = default;

void CmdDropGroup::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
