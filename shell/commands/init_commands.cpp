// The commands of the trel program. Each takes its place in the registry's
// fixed order by its name, whatever the order of the lines here.
#include "shell/commands/admin/cmd_add_user.h"
#include "shell/commands/admin/cmd_modify_user.h"
#include "shell/commands/admin/cmd_drop_user.h"
#include "shell/commands/admin/cmd_drop_group.h"
#include "shell/commands/admin/cmd_list_users.h"
#include "shell/commands/admin/cmd_list_groups.h"
#include "shell/commands/admin/cmd_list_databases.h"
#include "shell/commands/admin/cmd_dbconfig_list.h"
#include "shell/commands/admin/cmd_set_password.h"
#include "shell/commands/admin/cmd_server_logs.h"
#include "shell/commands/classes/cmd_backup.h"
#include "shell/commands/classes/cmd_list_classes.h"
#include "shell/commands/classes/cmd_print_class.h"
#include "shell/commands/classes/cmd_restore.h"
#include "shell/commands/admin/cmd_add_group.h"
#include "shell/commands/core/cmd_config.h"
#include "shell/commands/core/cmd_connect.h"
#include "shell/commands/admin/cmd_create_database.h"
#include "shell/commands/admin/cmd_drop_database.h"
#include "shell/commands/core/cmd_exit.h"
#include "shell/commands/core/cmd_help.h"
#include "shell/commands/admin/cmd_modify_database.h"
#include "shell/commands/admin/cmd_modify_group.h"
#include "shell/commands/core/cmd_quit.h"
#include "shell/commands/core/cmd_version.h"
#include "shell/commands/query/cmd_count.h"
#include "shell/commands/query/cmd_erase.h"
#include "shell/commands/query/cmd_request.h"
#include "shell/commands/query/cmd_select.h"
#include "shell/commands/index/cmd_create_index.h"
#include "shell/commands/index/cmd_drop_index.h"
#include "shell/commands/index/cmd_list_indices.h"
#include "shell/commands/index/cmd_modify_index.h"
#include "shell/commands/index/cmd_rebuild_all_indices.h"
#include "shell/commands/index/cmd_rebuild_index.h"
#include "shell/shell.h"

namespace orvane_admin {

// Fills the shell's command registry: each line builds one command and hands it to commands_. The
// std::unique_ptr passed to add is the sole owner of the command at that point, so nothing here
// keeps a pointer to it. Each constructor is given the shell itself, through which a command such
// as cmd_query later reaches shared state like the database connection. A command class gets into
// the registry here by a line of its own.
void shell::init_commmands()
{
    commands_.add(std::make_unique<cmd_exit>(*this));
    commands_.add(std::make_unique<cmd_quit>(*this));
    // When cmd_help is built, the calls below have not run yet, so its constructor cannot count on
    // finding their commands in commands_.
    commands_.add(std::make_unique<cmd_help>(*this));
    commands_.add(std::make_unique<cmd_version>(*this));
    commands_.add(std::make_unique<cmd_config>(*this));
    commands_.add(std::make_unique<cmd_connect>(*this));
    commands_.add(std::make_unique<cmd_add_group>(*this));
    commands_.add(std::make_unique<cmd_modify_group>(*this));
    commands_.add(std::make_unique<cmd_create_database>(*this));
    commands_.add(std::make_unique<cmd_modify_database>(*this));
    commands_.add(std::make_unique<cmd_drop_database>(*this));
    commands_.add(std::make_unique<cmd_select>(*this));
    // cmd_erase and cmd_count derive from cmd_query, so each carries its own full set of query
    // option objects, with their patterns compiled at this point, though both list just the
    // verbose one.
    commands_.add(std::make_unique<cmd_erase>(*this));
    commands_.add(std::make_unique<cmd_request>(*this));
    commands_.add(std::make_unique<cmd_count>(*this));
    commands_.add(std::make_unique<cmd_add_user>(*this));
    commands_.add(std::make_unique<cmd_modify_user>(*this));
    commands_.add(std::make_unique<cmd_drop_user>(*this));
    commands_.add(std::make_unique<cmd_drop_group>(*this));
    commands_.add(std::make_unique<cmd_list_users>(*this));
    commands_.add(std::make_unique<cmd_list_groups>(*this));
    commands_.add(std::make_unique<cmd_list_databases>(*this));
    commands_.add(std::make_unique<cmd_dbconfig_list>(*this));
    commands_.add(std::make_unique<cmd_set_password>(*this));
    commands_.add(std::make_unique<cmd_server_logs>(*this));
    // std::make_unique needs the complete class, so a command added to this list also needs its
    // header among the includes above.
    commands_.add(std::make_unique<cmd_create_index>(*this));
    commands_.add(std::make_unique<cmd_modify_index>(*this));
    commands_.add(std::make_unique<cmd_rebuild_index>(*this));
    commands_.add(std::make_unique<cmd_rebuild_all_indices>(*this));
    commands_.add(std::make_unique<cmd_drop_index>(*this));
    commands_.add(std::make_unique<cmd_list_indices>(*this));
    commands_.add(std::make_unique<cmd_list_classes>(*this));
    commands_.add(std::make_unique<cmd_print_class>(*this));
    commands_.add(std::make_unique<cmd_restore>(*this));
    // An exception from one of these constructors or add calls leaves the method at once and skips
    // the lines after it.
    commands_.add(std::make_unique<cmd_backup>(*this));
}

} // namespace orvane_admin
