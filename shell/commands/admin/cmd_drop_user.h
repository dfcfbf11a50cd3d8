#pragma once
// "drop user": takes a user out of the server definition, says so, and
// after a "yes" (or with "--force") commits it; any other answer drops the
// local change. The user record stays stored, listed by nothing; its group
// memberships live in it and are not touched. "deleted" is printed only
// once a fresh reading of the definition no longer lists the user.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_drop_user : public cmd {
public:
    explicit cmd_drop_user(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> user_;
    optional_argument<std::string, mandatory_value> force_;
};

} // namespace orvane_admin
