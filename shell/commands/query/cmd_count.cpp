/*
 * Runs a count query through run_query_command and writes the database's last query count to the
 * command's output.
 */
#include "shell/commands/query/cmd_count.h"

#include <ostream>

#include "client/odb.h"
#include "rfx/objects/obj_ref.h"
#include "shell/commands/query/query_run.h"

namespace orvane_admin {

cmd_count::cmd_count(shell& env)
    : cmd_query(env, "count", "count",
                "Prints how many objects of <class> (its subclasses' included) <expression> "
                "selects; all without it.",
                verbose_option)
{
}

bool cmd_count::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream& out, const argv& args)
{
    // The callback captures out by reference and flushes, so the number does not wait in the
    // stream's buffer.
    return run_query_command(*this, shell_out, args, trel::obj_ref(), 0u, "Found", false, [&](trel::odb& db) {
        out << db.last_query_count() << '\n' << std::flush;
    });
}

} // namespace orvane_admin
