#pragma once
// "drop database": takes a database out of the server's catalogue. The
// entry leaves the cached server definition first; unless "--force" (or
// "-f", with any value) is given, the user must answer exactly "yes" to go
// on, and any other answer, an interrupt or the end of the input reverts
// the cache instead. One commit sends the changed definition; the line
// that reports the deletion follows only once the refreshed definition no
// longer holds the database.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_drop_database : public cmd {
public:
    explicit cmd_drop_database(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> database_;
    optional_argument<std::string, mandatory_value> force_;
};

} // namespace orvane_admin
