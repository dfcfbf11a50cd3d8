#pragma once
// "create database": asks the server to create a database with its groups
// (a group not there yet is created) and a description, in one request; the
// server chooses its directory, so "--filepath" is refused. Runs only while
// connected to the server's own database. An empty name is refused before
// anything is sent; a refusal of the server
// prints its ERROR line and no success line. The cached server definition
// is dropped afterwards, so that the next command reads it afresh.

#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_create_database : public cmd {
public:
    explicit cmd_create_database(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    static std::vector<std::string> groups() { return {}; }

private:
    required_argument<std::string, mandatory_value> database_;
    optional_argument<std::vector<std::string>, mandatory_value> groups_;
    optional_argument<std::string, mandatory_value> description_;
    optional_argument<std::string, mandatory_value> filepath_;
};

} // namespace orvane_admin
