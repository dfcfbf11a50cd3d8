/*
 * Carries a user name and a proof derived from the session and the stored hash.
 */
#include "protocol/session/CmdLogin.h"

namespace trel {

cls<CmdLogin> CmdLogin::kmv_class{"trel::CmdLogin"};

void CmdLogin::kmv_class_init(cls<CmdLogin>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdLogin::_userid, "_userid");
    // The reflected name has no underscore, unlike the field, so renaming one does not rename the
    // other.
    c.member(&CmdLogin::_password, "password");
}

CmdLogin::CmdLogin() = default;
// The hash goes only into building the proof; no field keeps it.
CmdLogin::CmdLogin(const ref<DBSession>& session, const user_id& user, const password& stored)
    : CmdSessionBase(session), _userid(user), _password(session, stored)
{
}
CmdLogin::~CmdLogin() = default;

void CmdLogin::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

const user_id& CmdLogin::user() const { return _userid; }
const SessionPwd& CmdLogin::proof() const { return _password; }

} // namespace trel
