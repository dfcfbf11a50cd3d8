// The commands of the trel program. Each takes its place in the registry's
// fixed order by its name, whatever the order of the lines here.
#include "shell/commands/cmd_config.h"
#include "shell/commands/cmd_exit.h"
#include "shell/commands/cmd_help.h"
#include "shell/commands/cmd_quit.h"
#include "shell/commands/cmd_version.h"
#include "shell/shell.h"

namespace orvane_admin {

void shell::init_commmands()
{
    commands_.add(std::make_unique<cmd_exit>(*this));
    commands_.add(std::make_unique<cmd_quit>(*this));
    commands_.add(std::make_unique<cmd_help>(*this));
    commands_.add(std::make_unique<cmd_version>(*this));
    commands_.add(std::make_unique<cmd_config>(*this));
}

} // namespace orvane_admin
