/*
 * Sends one create_group request built from the two arguments and reports success only once that
 * call has returned. An empty id or an exception gives an error line instead, and the cached
 * server objects are cleared after either outcome.
 */
#include "shell/commands/admin/cmd_add_group.h"

#include <ostream>

#include "catalogue/name_types.h"
#include "client/odb.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_add_group::cmd_add_group(shell& env)
    : cmd(env, "add group", "Adds a new group.", {&group_, &description_}, connected_server),
      group_(0, {"groupid"}, "group id", argument_base::identifier, argument_base::emptystr{}),
      description_(1, {"--description", "-d"}, "description", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_add_group::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string id = *group_(args);
    const std::string description = *description_(args);
    shell_state& state = env().state();
    if (id.empty()) {
        env().error_line("the group id is empty");
    } else if (trel::odb* db = state.db()) {
        try {
            // The request comes before the success line, so an exception skips that line and goes
            // straight to the handler.
            db->create_group(trel::group_id(id), description);
            shell_out << "Added group '" << printable_name(id) << "'\n" << std::flush;
        } catch (const std::exception& failure) {
            env().error_line(failure_text(failure));
        }
    }
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
