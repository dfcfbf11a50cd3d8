/*
 * Carries a new user's id, password, groups and description to the handler registered for this
 * class, and asks for an admin session before it may take effect. The three filling constructors
 * differ only in how they set the group list, so the handler reads one vector whichever was used.
 */
#include "protocol/admin/CmdCreateUser.h"

namespace trel {

cls<CmdCreateUser> CmdCreateUser::kmv_class{"trel::CmdCreateUser"};

void CmdCreateUser::kmv_class_init(cls<CmdCreateUser>& c)
{
    c.base<CmdSessionBase>();
    // Registered in declaration order; a field added to the class travels only if it is also
    // listed here, and both ends must then agree on its place.
    c.member(&CmdCreateUser::_userid, "_userid");
    c.member(&CmdCreateUser::_password, "_password");
    c.member(&CmdCreateUser::_groups, "_groups");
    c.member(&CmdCreateUser::_description, "_description");
}

CmdCreateUser::CmdCreateUser() = default;
CmdCreateUser::CmdCreateUser(const ref<DBSession>& session, const user_id& user, const password& pwd,
                             const std::vector<group_id>& groups, const std::string& description)
    : CmdSessionBase(session), _userid(user), _password(pwd), _groups(groups), _description(description)
{
}
// Leaves the group list empty, so a handler must expect a user with no groups.
CmdCreateUser::CmdCreateUser(const ref<DBSession>& session, const user_id& user, const password& pwd,
                             const std::string& description)
    : CmdSessionBase(session), _userid(user), _password(pwd), _description(description)
{
}
// The braces build a list of exactly one element, so groups().size() is 1 here, against 0 for the
// constructor without a group.
CmdCreateUser::CmdCreateUser(const ref<DBSession>& session, const user_id& user, const password& pwd,
                             const group_id& group, const std::string& description)
    : CmdSessionBase(session), _userid(user), _password(pwd), _groups{group}, _description(description)
{
}
CmdCreateUser::~CmdCreateUser() = default;

void CmdCreateUser::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdCreateUser::needs() const { return session_needs::admin; }

// The accessors return references into the request, so a handler that needs a value after the
// request is destroyed has to copy it.
const user_id& CmdCreateUser::user() const { return _userid; }
const password& CmdCreateUser::user_password() const { return _password; }
const std::vector<group_id>& CmdCreateUser::groups() const { return _groups; }
const std::string& CmdCreateUser::description() const { return _description; }

} // namespace trel
