#pragma once
// Changes the logged-in user's password: the proof of the current one for this session, and the new
// one in its stored hash form.

#include "catalogue/password.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdChangeUserPwd : public CmdSessionBase {
public:
    static cls<CmdChangeUserPwd> kmv_class; // "trel::CmdChangeUserPwd"
    static void kmv_class_init(cls<CmdChangeUserPwd>& c);

    // Every member empty; the reader fills them.
    CmdChangeUserPwd();
    CmdChangeUserPwd(const ref<DBSession>& session, const SessionPwd& current_password, const password& new_password);
    ~CmdChangeUserPwd() override;
    void execute(const DBConnectionIf& connection) override;

    const SessionPwd& current_password() const;
    const password& new_password() const;

private:
    // Reflected, in the order in which they travel.
    SessionPwd _current_password;
    password _new_password;
};

} // namespace trel
