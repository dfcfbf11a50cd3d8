/*
 * Rebuilds every type and field index in one request, once the user has answered exactly "yes" or
 * the line has "--force". The command stands outside cmd_index_base, so it asks and cancels by
 * itself and shares only rebuild_reporting_interrupt().
 */
#include "shell/commands/index/cmd_rebuild_all_indices.h"

#include <ostream>

#include "client/odb.h"
#include "shell/commands/index/cmd_index_base.h"
#include "shell/failure_text.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_rebuild_all_indices::cmd_rebuild_all_indices(shell& env)
    : cmd(env, "rebuild all indices", "Rebuilds all type and field indics.", {&force_}, connected_any),
      force_(2, {"--force", "-f"}, "forces delete, without interaction", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_rebuild_all_indices::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&,
                                  const argv& args)
{
    shell_state& state = env().state();
    trel::odb* db = state.db();
    if (!db) {
        state.clear_server_objects();
        return true;
    }
    try {
        if (!force_.defined(args)) {
            const answer reply = env().get_answer("Are you sure you want to rebuild all indices [yes/No]?", false, "");
            if (!reply.complete() || reply.text.view() != "yes") {
                env().screen() << "Cancel.\n" << std::flush;
                env().line_failed();
                return true;
            }
        }
        // Flushed now so that the line can be seen while the request waits for the server.
        shell_out << "Rebuilding all indices.\n" << std::flush;
        // Throws on any interrupt it sees, even one that came too late to stop the rebuild, so
        // "done" is not printed after it.
        rebuild_reporting_interrupt(
            env(), [db] { db->rebuild_all_indices(); }, "the old indices are kept",
            "the new indices were in place, and the rebuild was completed");
        shell_out << "Rebuilding all indices done.\n" << std::flush;
    } catch (const std::exception& failure) {
        env().error_line(failure_text(failure));
    }
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
