// The commands of the trel program. Each takes its place in the registry's
// fixed order by its name, whatever the order of the lines here.
#include "shell/commands/classes/cmd_backup.h"
#include "shell/commands/classes/cmd_list_classes.h"
#include "shell/commands/classes/cmd_print_class.h"
#include "shell/commands/classes/cmd_restore.h"
#include "shell/commands/cmd_add_group.h"
#include "shell/commands/cmd_config.h"
#include "shell/commands/cmd_connect.h"
#include "shell/commands/cmd_create_database.h"
#include "shell/commands/cmd_drop_database.h"
#include "shell/commands/cmd_exit.h"
#include "shell/commands/cmd_help.h"
#include "shell/commands/cmd_modify_database.h"
#include "shell/commands/cmd_modify_group.h"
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
    commands_.add(std::make_unique<cmd_connect>(*this));
    commands_.add(std::make_unique<cmd_add_group>(*this));
    commands_.add(std::make_unique<cmd_modify_group>(*this));
    commands_.add(std::make_unique<cmd_create_database>(*this));
    commands_.add(std::make_unique<cmd_modify_database>(*this));
    commands_.add(std::make_unique<cmd_drop_database>(*this));
    commands_.add(std::make_unique<cmd_list_classes>(*this));
    commands_.add(std::make_unique<cmd_print_class>(*this));
    commands_.add(std::make_unique<cmd_restore>(*this));
    commands_.add(std::make_unique<cmd_backup>(*this));
}

} // namespace orvane_admin
