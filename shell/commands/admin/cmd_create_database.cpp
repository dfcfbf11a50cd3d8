/*
 * Turns the arguments into one create_database request, after a chain of checks that reports only
 * the first problem it finds. A given --filepath is tested first, then the name, then the groups,
 * and the request is reached only when all three pass. An exception from the request becomes an
 * error line. The cached server objects are cleared at the end, after a refusal as well as after a
 * request.
 */
#include "shell/commands/admin/cmd_create_database.h"

#include <algorithm>
#include <ostream>

#include "catalogue/name_types.h"
#include "client/odb.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_create_database::cmd_create_database(shell& env)
    : cmd(env, "create database", "Creates a new database.", {&database_, &groups_, &description_, &filepath_},
          connected_server),
      database_(0, {"databaseid"}, "database id", argument_base::identifier, argument_base::emptystr{}),
      groups_(1, {"--groups", "-g"}, "groups", argument_base::url, &cmd_create_database::groups,
              argument_base::group_completion),
      description_(2, {"--description", "-d"}, "description", argument_base::any, argument_base::emptystr{}),
      filepath_(3, {"--filepath", "-f"}, "filepath", argument_base::filepath, argument_base::emptystr{},
                argument_base::path_completion)
{
}

bool cmd_create_database::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string name = *database_(args);
    const std::vector<std::string> group_texts = *groups_(args);
    const std::string description = *description_(args);
    const std::string path = *filepath_(args);
    shell_state& state = env().state();
    // The test is whether the option was given, not what it holds, so even an empty path is
    // refused.
    if (filepath_.defined(args)) {
        // The server would make the database elsewhere all the same, and
        // the listing would show a directory that is not used.
        env().error_line("--filepath is refused: the server chooses each database's directory");
    } else if (name.empty()) {
        env().error_line("the database name is empty");
    } else if (std::find(group_texts.begin(), group_texts.end(), std::string()) != group_texts.end()) {
        // A single empty entry is enough: "a", "" and "b" send nothing, not even the two good
        // names.
        env().error_line("a group name is empty");
    } else if (trel::odb* db = state.db()) {
        try {
            std::vector<trel::group_id> groups;
            for (const std::string& g : group_texts)
                groups.emplace_back(g);
            // path holds just the option's default here, since a given --filepath took the first
            // branch.
            db->create_database(trel::database_name(name), groups, description, path);
            shell_out << "Created database '" << printable_name(name) << "'\n" << std::flush;
        } catch (const std::exception& failure) {
            env().error_line(failure_text(failure));
        }
    }
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
