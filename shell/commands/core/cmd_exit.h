#pragma once
// "exit": ends the interactive shell. As a given line it only keeps the
// shell from going on to read lines; further given lines still run.

#include "shell/cmd.h"

namespace orvane_admin {

class cmd_exit : public cmd {
public:
    explicit cmd_exit(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;
};

} // namespace orvane_admin
