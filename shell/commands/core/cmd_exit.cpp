/*
 * Ends the interactive shell: run() ignores its streams and arguments and just returns false.
 */
#include "shell/commands/core/cmd_exit.h"

namespace orvane_admin {

cmd_exit::cmd_exit(shell& env) : cmd(env, "exit", "Exits the trel shell.", {}, always) {}

bool cmd_exit::run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&)
{
    return false;
}

} // namespace orvane_admin
