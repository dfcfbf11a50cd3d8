/*
 * Looks one database up in the cached server definition and prints the sections its switches
 * select. The switches are first reduced to flags, with --all setting each of them, and the
 * sections then follow in a fixed order, whatever the order on the command line. The name line is
 * printed before the lookup, so a failed lookup leaves that line followed by an error. The record
 * belongs to the definition, so all reading is done before the cached server objects are cleared
 * at the end.
 */
#include "shell/commands/admin/cmd_dbconfig_list.h"

#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "shell/commands/admin/catalogue_text.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

using trel::ServerDefinition;

// Labels are padded so that the values line up: the longest, index_cache_accept_count with its
// colon, takes 25 characters and one blank follows it. A longer label would mean padding the other
// lines again.
void cache_figures(std::ostream& out, const ServerDefinition::CacheManagement& limits)
{
    out << "    cache_max:                " << limits.cache_max << '\n' << std::flush;
    out << "    cache_accept:             " << limits.cache_accept << '\n' << std::flush;
    out << "    cache_object_max:         " << limits.cache_object_max << '\n' << std::flush;
    out << "    max_cache_time:           " << limits.max_cache_time << '\n' << std::flush;
    out << "    index_cache_max_count:    " << limits.index_cache_max_count << '\n' << std::flush;
    out << "    index_cache_accept_count: " << limits.index_cache_accept_count << '\n' << std::flush;
    out << "    max_index_cache_time:     " << limits.max_index_cache_time << '\n' << std::flush;
}

// Padded like the cache figures but one column wider, because max_requestresponse_count with its
// colon takes 26 characters.
void query_figures(std::ostream& out, const ServerDefinition::QueryConstraints& limits)
{
    out << "    max_selectresponse_count:  " << limits.max_selectresponse_count << '\n' << std::flush;
    out << "    max_selectresponse_size:   " << limits.max_selectresponse_size << '\n' << std::flush;
    out << "    max_requestresponse_count: " << limits.max_requestresponse_count << '\n' << std::flush;
    out << "    max_requestresponse_size:  " << limits.max_requestresponse_size << '\n' << std::flush;
}

} // namespace

// The eight options act as switches: run only asks whether each was given and never reads its
// value.
cmd_dbconfig_list::cmd_dbconfig_list(shell& env)
    : cmd(env, "dbconfig list", "lists a database's configuration.",
          {&database_, &groups_, &description_, &path_, &type_indices_path_, &field_indices_path_, &all_,
           &cache_limits_, &query_limits_},
          connected_server),
      database_(0, {"databaseid"}, "database id", argument_base::identifier, argument_base::emptystr{},
                argument_base::database_completion),
      groups_(0, {"--groups", "-g"}, "show groups", argument_base::any, argument_base::emptystr{}),
      description_(1, {"--description", "-d"}, "show description", argument_base::any, argument_base::emptystr{}),
      path_(2, {"--path", "-p"}, "database directory", argument_base::any, argument_base::emptystr{}),
      type_indices_path_(3, {"--type_indices_path", "-t"}, "directory for type indices", argument_base::any,
                         argument_base::emptystr{}),
      field_indices_path_(4, {"--field_indices_path", "-f"}, "directory for field indices", argument_base::any,
                          argument_base::emptystr{}),
      all_(5, {"--all", "-a"}, "show groups and description", argument_base::any, argument_base::emptystr{}),
      cache_limits_(6, {"--cache_limits", "-c"}, "shows cache limits", argument_base::any, argument_base::emptystr{}),
      query_limits_(7, {"--query_limits", "-q"}, "shows query respone limits", argument_base::any,
                    argument_base::emptystr{})
{
}

bool cmd_dbconfig_list::run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args)
{
    const std::string name = *database_(args);
    // Because only presence counts, an option given with the value "no" still turns its section
    // on. With no option at all the output is the name line alone.
    const bool all = all_.defined(args);
    const bool description = all || description_.defined(args);
    const bool groups = all || groups_.defined(args);
    const bool path = all || path_.defined(args);
    const bool type_path = all || type_indices_path_.defined(args);
    const bool field_path = all || field_indices_path_.defined(args);
    const bool cache = all || cache_limits_.defined(args);
    const bool query = all || query_limits_.defined(args);
    shell_state& state = env().state();
    try {
        // Without a server definition the command prints nothing, not even the name, and goes on
        // to the clearing below.
        if (const ServerDefinition* definition = state.server_definition()) {
            out << printable_name(name) << '\n' << std::flush;
            const auto entry = definition->models.find(trel::database_name(name));
            // Two failures are kept apart: a name that is not in the map is "not found", while a
            // name whose reference leads to no record "cannot be read". Both leave through the
            // handler below, before any section is printed.
            if (entry == definition->models.end())
                throw std::runtime_error(fmt::format("Database '{}' not found.", printable_name(name)));
            const ServerDefinition::DatabaseDefinition* database = entry->second.ptr_t();
            if (!database)
                throw std::runtime_error(fmt::format("Database '{}' cannot be read.", printable_name(name)));
            // From here on each section stands alone. With --groups and --path, for example, the
            // name line is followed by the groups and then the database directory, and nothing
            // else.
            if (description)
                out << "  description: " << printable_name(database->description()) << '\n' << std::flush;
            // group_names leaves out references that lead to no record, so a database can show
            // fewer names than its set has entries.
            if (groups)
                out << "  groups: " << group_names(database->groups()) << '\n' << std::flush;
            if (path)
                out << "  database directory: " << printable_name(database->path()) << '\n' << std::flush;
            if (type_path)
                out << "  type index directory: " << printable_name(database->path_typeindex()) << '\n' << std::flush;
            if (field_path)
                out << "  field index directory: " << printable_name(database->path_fieldindex()) << '\n' << std::flush;
            // A block the definition lacks shows its heading alone.
            if (cache) {
                out << "  cache limits: \n" << std::flush;
                if (const auto* limits = database->active_cache_management())
                    cache_figures(out, *limits);
                // The empty line closes the block even when no figures were printed, which keeps
                // it apart from the query limits.
                out << '\n' << std::flush;
            }
            if (query) {
                out << "  query limits: \n" << std::flush;
                if (const auto* limits = database->query_constraints())
                    query_figures(out, *limits);
                out << '\n' << std::flush;
            }
        }
    } catch (const std::exception& failure) {
        // Lines already written stay on the output; only the error goes through error_line.
        env().error_line(failure_text(failure));
    }
    // Runs after success and failure alike, so a later command does not work on the definition
    // read here.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
