/*
 * Carries the two password values from the client's constructor to the handler registered for this
 * class, which reads them back through the accessors.
 */
#include "protocol/admin/CmdChangeUserPwd.h"

namespace trel {

cls<CmdChangeUserPwd> CmdChangeUserPwd::kmv_class{"trel::CmdChangeUserPwd"};

void CmdChangeUserPwd::kmv_class_init(cls<CmdChangeUserPwd>& c)
{
    c.base<CmdSessionBase>();
    // The table lists the fields in the order they are declared in the class; keep the two in
    // step, because a reorder changes the format.
    c.member(&CmdChangeUserPwd::_current_password, "_current_password");
    c.member(&CmdChangeUserPwd::_new_password, "_new_password");
}

CmdChangeUserPwd::CmdChangeUserPwd() = default;
CmdChangeUserPwd::CmdChangeUserPwd(const ref<DBSession>& session, const SessionPwd& current_password, const password& new_password)
    : CmdSessionBase(session), _current_password(current_password), _new_password(new_password)
{
}
CmdChangeUserPwd::~CmdChangeUserPwd() = default;

// Passing this class's own descriptor selects its handler; Cmd's descriptor would select the
// handler of Cmd instead.
void CmdChangeUserPwd::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

const SessionPwd& CmdChangeUserPwd::current_password() const { return _current_password; }
const password& CmdChangeUserPwd::new_password() const { return _new_password; }

} // namespace trel
