/*
 * Lists the map that serialized_classes builds; load_types has to run before it, because
 * serialized_classes reads the registry as it stands. Lines go straight to the command output, not
 * through a buffer for the whole listing, so a failure midway leaves the lines already printed and
 * adds an error line.
 */
#include "shell/commands/classes/cmd_list_classes.h"

#include <ostream>

#include "client/odb.h"
#include "shell/commands/classes/database_classes.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_list_classes::cmd_list_classes(shell& env)
    : cmd(env, "list classes", "Lists classes used in database.", {&serializer_ids_}, connected_any),
      serializer_ids_(0, {"--serializer_ids", "-g"}, "show serializer ids associated with class", argument_base::any,
                      argument_base::emptystr{})
{
}

bool cmd_list_classes::run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args)
{
    const bool with_ids = serializer_ids_.defined(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    if (!db)
        return true;
    try {
        state.load_types();
        for (const auto& [cls, ids] : serialized_classes(*db)) {
            out << printable_name(cls.text());
            if (with_ids) {
                out << '\t';
                // The comma goes before every id but the first: ids 4 and 9 print as "4,9", and a
                // single id has none.
                for (std::size_t i = 0; i < ids.size(); ++i)
                    out << (i ? "," : "") << static_cast<std::string>(ids[i]);
            }
            out << '\n' << std::flush;
        }
    } catch (const std::exception& failure) {
        env().error_line(failure_text(failure));
    }
    return true;
}

} // namespace orvane_admin
