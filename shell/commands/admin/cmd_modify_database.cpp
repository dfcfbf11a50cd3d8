/*
 * Edits one database record, and for a rename also the map that lists it, directly in the cached
 * server definition. Each edit is followed by `updated` on the object it changed, and a single
 * `commit_all` at the end sends them together. An exception at any step skips the commit. Because
 * the edits are made in the cached objects, the cache is cleared on success and failure alike.
 */
#include "shell/commands/admin/cmd_modify_database.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "shell/commands/admin/group_edits.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/property_options.h"
#include "shell/shell.h"

namespace orvane_admin {

using trel::ServerDefinition;

cmd_modify_database::cmd_modify_database(shell& env)
    : cmd(env, "modify database", "Modifies an existing database.",
          {&database_, &add_groups_, &rm_groups_, &description_, &filepath_, &new_name_, &property_},
          connected_server),
      database_(0, {"database_name"}, "database name", argument_base::identifier, argument_base::emptystr{},
                argument_base::database_completion),
      add_groups_(1, {"--add_groups", "-a"}, "groups", argument_base::url, &cmd_modify_database::add_groups,
                  argument_base::group_completion),
      rm_groups_(2, {"--rm_groups", "-r"}, "groups", argument_base::url, &cmd_modify_database::rm_groups,
                 argument_base::group_completion),
      description_(3, {"--description", "-d"}, "description", argument_base::any, argument_base::emptystr{}),
      filepath_(4, {"--filepath", "-f"}, "filepath", argument_base::filepath, argument_base::emptystr{},
                argument_base::path_completion),
      new_name_(5, {"--new_database_name", "-n"}, "new database name", argument_base::identifier,
                argument_base::emptystr{}),
      property_(6, {"--property", "-p"}, "set property", argument_base::identifier, argument_base::emptystr{})
{
}

bool cmd_modify_database::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&,
                              const argv& args)
{
    const std::string name = *database_(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    try {
        // The server opens a database where it made it; a path of the
        // client's would only be shown, or, once the server starts again,
        // name files that are not the database's.
        if (filepath_.defined(args))
            throw std::runtime_error("--filepath is refused: the server chooses each database's directory");
        // This is the cached object itself, not a working copy: what is changed below is visible
        // through the cache until it is cleared at the end.
        ServerDefinition* definition = state.server_definition();
        if (!definition)
            throw std::runtime_error("the server holds no server definition");
        const auto entry = definition->models.find(trel::database_name(name));
        if (entry == definition->models.end())
            throw std::runtime_error("Database '" + printable_name(name) + "' not found.");
        ServerDefinition::DatabaseDefinition* database = entry->second.ptr_t();
        if (!database)
            throw std::runtime_error("Database '" + name + "' cannot be read.");

        // Read even without the switch; the `defined` test below keeps that value from being used.
        const std::string new_name = *new_name_(args);
        // Renaming a database to its present name is passed over here. Otherwise the duplicate
        // check below would find the database itself and refuse the command.
        if (new_name_.defined(args) && new_name != name) {
            if (new_name.empty())
                throw std::runtime_error("the new database name is empty");
            if (definition->models.contains(trel::database_name(new_name)))
                throw std::runtime_error(fmt::format("database name '{}' already exist", printable_name(new_name)));
            // The name is held twice, as the record's id and as the map key, and both must change
            // together.
            database->id(trel::database_name(new_name));
            // The same reference under the new key: the definition keeps
            // its object id, by which the server knows the database.
            trel::ref<ServerDefinition::DatabaseDefinition> same = entry->second;
            // `same` has to be copied before this line, because `entry` is invalid after it.
            // `database` was fetched earlier and is still used by the steps below.
            definition->models.erase(entry);
            definition->models.emplace(trel::database_name(new_name), same);
            // Two objects changed: the definition lost one key and gained another, and the record
            // got a new id.
            db->updated(definition);
            db->updated(database);
        }
        if (description_.defined(args)) {
            database->description(*description_(args));
            db->updated(database);
        }
        if (add_groups_.defined(args)) {
            // The qualification is needed: inside this class plain `add_groups` would find the
            // static member without parameters. The same goes for `remove_groups` staying a free
            // function next to `rm_groups`.
            orvane_admin::add_groups(database->groups(), *definition, *add_groups_(args));
            db->updated(database);
        }
        // Removal follows addition, so a group named in both switches is added first and then
        // taken out.
        if (rm_groups_.defined(args)) {
            orvane_admin::remove_groups(database->groups(), *definition, *rm_groups_(args), "Database");
            db->updated(database);
        }
        if (property_.defined(args)) {
            database->add_options(parse_options(property_, args, shell_out));
            db->updated(database);
        }
        // Reached also when no switch was given; the command then commits without an edit of its
        // own and still reports an update.
        db->commit_all();
        // `name` is the name typed on the line, so after a rename this still shows the old one.
        shell_out << fmt::format("Database '{}' was updated.\n", printable_name(name));
    } catch (const std::exception& failure) {
        env().error_line(
            fmt::format("Database '{}' was NOT modified: {}", printable_name(name), failure_text(failure)));
    }
    // If a step fails after the rename, the cached map already lists the new name although nothing
    // was committed. Clearing keeps later commands from working on that state.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
