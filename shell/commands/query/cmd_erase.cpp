/*
 * Hands an erase query to run_query_command with a callback that does nothing, as the deleted
 * objects leave no result to write to the command's output.
 */
#include "shell/commands/query/cmd_erase.h"

#include "rfx/objects/obj_ref.h"
#include "shell/commands/query/query_run.h"

namespace orvane_admin {

cmd_erase::cmd_erase(shell& env)
    : cmd_query(env, "erase", "erase",
                "Deletes the objects of <class> (its subclasses' included) that "
                "<expression> selects; all without it.",
                verbose_option)
{
}

bool cmd_erase::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    return run_query_command(*this, shell_out, args, trel::obj_ref(), 0u, "Erased", false, [](trel::odb&) {});
}

} // namespace orvane_admin
