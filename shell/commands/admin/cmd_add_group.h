#pragma once
// "add group": asks the server to create a group with an id and a
// description, in one request. Runs only while connected to the server's
// own database. An empty id is refused before anything is sent; a taken id
// prints the server's refusal as an ERROR line and no success line.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_add_group : public cmd {
public:
    explicit cmd_add_group(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> group_;
    optional_argument<std::string, mandatory_value> description_;
};

} // namespace orvane_admin
