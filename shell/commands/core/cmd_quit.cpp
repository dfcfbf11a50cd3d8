/*
 * Ends the interactive shell just as "exit" does, by returning false from run().
 */
#include "shell/commands/core/cmd_quit.h"

namespace orvane_admin {

cmd_quit::cmd_quit(shell& env) : cmd(env, "quit", "Exits the trel shell.", {}, always) {}

bool cmd_quit::run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&)
{
    return false;
}

} // namespace orvane_admin
