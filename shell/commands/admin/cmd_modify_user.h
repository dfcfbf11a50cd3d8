#pragma once
// "modify user": changes a user's password, id, description, groups and
// properties on the cached server definition and sends every change in one
// commit; a failure at any step sends nothing. Runs only while connected to
// the server's own database. The password is set only through
// "--password" (bare: asked twice without echo); "-p" is the property
// option, as in the other modify commands. An empty new id is refused.

#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_modify_user : public cmd {
public:
    explicit cmd_modify_user(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    static std::vector<std::string> add_groups() { return {}; }
    static std::vector<std::string> rm_groups() { return {}; }

private:
    required_argument<std::string, mandatory_value> user_;
    optional_argument<std::string, optional_value> password_;
    optional_argument<std::vector<std::string>, mandatory_value> add_groups_;
    optional_argument<std::vector<std::string>, mandatory_value> rm_groups_;
    optional_argument<std::string, mandatory_value> description_;
    optional_argument<std::string, mandatory_value> new_id_;
    optional_argument<std::string, mandatory_value> property_;
};

} // namespace orvane_admin
