/*
 * Defines a request that carries one user id and two separate group lists, one to join and one to
 * leave, and that requires admin.
 */
#include "protocol/admin/CmdUserGroups.h"

namespace trel {

cls<CmdUserGroups> CmdUserGroups::kmv_class{"trel::CmdUserGroups"};

void CmdUserGroups::kmv_class_init(cls<CmdUserGroups>& c)
{
    c.base<CmdSessionBase>();
    // The registration order is the order of travel: user, groups to add, groups to remove.
    c.member(&CmdUserGroups::_userid, "_userid");
    c.member(&CmdUserGroups::_addgroups, "_addgroups");
    c.member(&CmdUserGroups::_removegroups, "_removegroups");
}

CmdUserGroups::CmdUserGroups() = default;
// Copies both lists as given. A group named in both stays in both, as with add {a, b} and remove
// {b}; nothing is filtered here.
CmdUserGroups::CmdUserGroups(const ref<DBSession>& session, const user_id& user, const std::vector<group_id>& add,
                             const std::vector<group_id>& remove)
    : CmdSessionBase(session), _userid(user), _addgroups(add), _removegroups(remove)
{
}
CmdUserGroups::~CmdUserGroups() = default;

void CmdUserGroups::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdUserGroups::needs() const { return session_needs::admin; }

const user_id& CmdUserGroups::user() const { return _userid; }
const std::vector<group_id>& CmdUserGroups::add_groups() const { return _addgroups; }
const std::vector<group_id>& CmdUserGroups::remove_groups() const { return _removegroups; }

} // namespace trel
