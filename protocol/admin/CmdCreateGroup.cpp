/*
 * Carries a group's id and description to the handler registered for this class, and asks for an
 * admin session before it may take effect.
 */
#include "protocol/admin/CmdCreateGroup.h"

namespace trel {

cls<CmdCreateGroup> CmdCreateGroup::kmv_class{"trel::CmdCreateGroup"};

void CmdCreateGroup::kmv_class_init(cls<CmdCreateGroup>& c)
{
    c.base<CmdSessionBase>();
    // Id before description, as in the class declaration; changing either order changes what a
    // peer expects to read.
    c.member(&CmdCreateGroup::_groupid, "_groupid");
    c.member(&CmdCreateGroup::_description, "_description");
}

CmdCreateGroup::CmdCreateGroup() = default;
CmdCreateGroup::CmdCreateGroup(const ref<DBSession>& session, const group_id& groupid, const std::string& description)
    : CmdSessionBase(session), _groupid(groupid), _description(description)
{
}
CmdCreateGroup::~CmdCreateGroup() = default;

void CmdCreateGroup::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// Overrides the default of Cmd, which asks nothing of the session; a subclass would inherit the
// admin requirement.
session_needs CmdCreateGroup::needs() const { return session_needs::admin; }

const group_id& CmdCreateGroup::group() const { return _groupid; }
const std::string& CmdCreateGroup::description() const { return _description; }

} // namespace trel
