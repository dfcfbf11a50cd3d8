#pragma once
// Logs the session in: the user's name and the login proof, which is good for this session only.
// Neither the clear password nor its stored hash travels.

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdLogin : public CmdSessionBase {
public:
    static cls<CmdLogin> kmv_class; // "trel::CmdLogin"
    static void kmv_class_init(cls<CmdLogin>& c);

    CmdLogin();
    // The proof is built from the session and the user's stored password hash.
    CmdLogin(const ref<DBSession>& session, const user_id& user, const password& stored);
    ~CmdLogin() override;
    void execute(const DBConnectionIf& connection) override;

    const user_id& user() const;
    const SessionPwd& proof() const;

private:
    // Reflected, in the order in which they travel.
    user_id _userid;
    SessionPwd _password;
};

} // namespace trel
