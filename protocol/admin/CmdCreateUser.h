#pragma once
// Creates a user with its password hash, its groups (created when missing) and its description.

#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdCreateUser : public CmdSessionBase {
public:
    static cls<CmdCreateUser> kmv_class; // "trel::CmdCreateUser"
    static void kmv_class_init(cls<CmdCreateUser>& c);

    CmdCreateUser();
    CmdCreateUser(const ref<DBSession>& session, const user_id& user, const password& pwd,
                  const std::vector<group_id>& groups, const std::string& description);
    // No groups.
    CmdCreateUser(const ref<DBSession>& session, const user_id& user, const password& pwd,
                  const std::string& description);
    // One group.
    CmdCreateUser(const ref<DBSession>& session, const user_id& user, const password& pwd, const group_id& group,
                  const std::string& description);
    ~CmdCreateUser() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const user_id& user() const;
    const password& user_password() const;
    const std::vector<group_id>& groups() const;
    const std::string& description() const;

private:
    // Reflected, in the order in which they travel.
    user_id _userid;
    password _password;
    std::vector<group_id> _groups;
    std::string _description;
};

} // namespace trel
