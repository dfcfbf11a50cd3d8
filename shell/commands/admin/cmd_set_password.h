#pragma once
// "set password": changes the password of the user the shell is logged in
// as. With both "--old_password=" and "--password=" given with values
// nothing is asked; otherwise the old password and the new one twice are
// asked without echo. An answer cut short aborts with nothing sent, and an
// empty new password is refused; only the stored forms of the passwords
// leave the shell.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_set_password : public cmd {
public:
    explicit cmd_set_password(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    optional_argument<std::string, optional_value> old_password_;
    optional_argument<std::string, optional_value> password_;
};

} // namespace orvane_admin
