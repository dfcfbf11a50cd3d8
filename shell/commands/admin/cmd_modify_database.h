#pragma once
// "modify database": changes one database's definition in the server's
// catalogue: its name, description, groups and properties, in this order
// whatever the order on the line (the directory is the server's to choose:
// "--filepath" is refused), and sends everything in one commit, so either
// all of it reaches the server or none. A renamed definition stays the same
// object (same object id), so the server keeps the database's files and
// data under the new name. The cached server definition is dropped afterwards.

#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_modify_database : public cmd {
public:
    explicit cmd_modify_database(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    static std::vector<std::string> add_groups() { return {}; }
    static std::vector<std::string> rm_groups() { return {}; }

private:
    required_argument<std::string, mandatory_value> database_;
    optional_argument<std::vector<std::string>, mandatory_value> add_groups_;
    optional_argument<std::vector<std::string>, mandatory_value> rm_groups_;
    optional_argument<std::string, mandatory_value> description_;
    optional_argument<std::string, mandatory_value> filepath_;
    optional_argument<std::string, mandatory_value> new_name_;
    optional_argument<std::string, mandatory_value> property_;
};

} // namespace orvane_admin
