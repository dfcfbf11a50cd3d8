#pragma once
// "modify group": gives an existing group a new id, a new description and
// new or removed properties, in this order, and sends them in one commit.
// Users and databases refer to the group object itself, so they stay in
// the group across a rename. A rename to an empty id or onto another
// group's id changes nothing. The cached server definition is dropped
// afterwards, so that no uncommitted edit stays.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_modify_group : public cmd {
public:
    explicit cmd_modify_group(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> group_;
    optional_argument<std::string, mandatory_value> description_;
    optional_argument<std::string, mandatory_value> new_id_;
    optional_argument<std::string, mandatory_value> property_;
};

} // namespace orvane_admin
