#pragma once
// "list users": one row per user of the server definition, in the order of
// their ids, with the columns the switches ask for (groups, description,
// properties), tab-separated, on the command's output. Reads the cached
// definition and leaves it cached.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_list_users : public cmd {
public:
    explicit cmd_list_users(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    optional_argument<std::string, mandatory_value> groups_;
    optional_argument<std::string, mandatory_value> description_;
    optional_argument<std::string, mandatory_value> properties_;
};

} // namespace orvane_admin
