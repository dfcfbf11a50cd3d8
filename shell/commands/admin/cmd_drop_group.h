#pragma once
// "drop group": takes a group out of every database and user that holds
// it and out of the server definition, says what it is about to do, and
// after a "yes" (or with "--force") commits it all in one commit; any other
// answer drops the local changes. The group record itself stays stored,
// listed by nothing. "deleted" is printed only once a fresh reading of the
// definition no longer lists the group.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_drop_group : public cmd {
public:
    explicit cmd_drop_group(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> group_;
    optional_argument<std::string, mandatory_value> force_;
};

} // namespace orvane_admin
