#pragma once
// "add user": asks the server to create a user with a password, groups (a
// group not there yet is created with the user) and a description, in one
// request. Runs only while connected to the server's own database. A bare
// "--password" asks for the password twice without echo; only its stored
// form leaves the shell. An empty user id or group name is refused before
// anything is sent; a refusal of the server prints its ERROR line and no
// success line.

#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_add_user : public cmd {
public:
    explicit cmd_add_user(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    static std::vector<std::string> groups() { return {}; }

private:
    required_argument<std::string, mandatory_value> user_;
    optional_argument<std::string, optional_value> password_;
    optional_argument<std::vector<std::string>, mandatory_value> groups_;
    optional_argument<std::string, mandatory_value> description_;
};

} // namespace orvane_admin
