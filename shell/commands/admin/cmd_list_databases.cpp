/*
 * Prints the databases of the cached server definition, one line each, to the command's output
 * stream. The switches are turned into flags once, before the loop, and the same flags then decide
 * the columns of each row. Keys of the `models` map supply the names, while the other columns come
 * from the record behind the entry, which is resolved only when some column needs it.
 */
#include "shell/commands/admin/cmd_list_databases.h"

#include <ostream>

#include "catalogue/ServerDefinition.h"
#include "shell/commands/admin/catalogue_text.h"
#include "shell/failure_text.h"
#include "shell/shell.h"
#include "shell/printable_name.h"

namespace orvane_admin {

cmd_list_databases::cmd_list_databases(shell& env)
    : cmd(env, "list databases", "Lists databases.",
          {&groups_, &description_, &path_, &type_indices_path_, &field_indices_path_, &all_, &properties_},
          connected_server),
      groups_(0, {"--groups", "-g"}, "show groups", argument_base::any, argument_base::emptystr{}),
      description_(1, {"--description", "-d"}, "show description", argument_base::any, argument_base::emptystr{}),
      path_(2, {"--path", "-p"}, "database directory", argument_base::any, argument_base::emptystr{}),
      type_indices_path_(3, {"--type_indices_path", "-t"}, "directory for type indices", argument_base::any,
                         argument_base::emptystr{}),
      field_indices_path_(4, {"--field_indices_path", "-f"}, "directory for field indices", argument_base::any,
                          argument_base::emptystr{}),
      all_(5, {"--all", "-a"}, "show groups and description", argument_base::any, argument_base::emptystr{}),
      // "-p" is the directory's alone, as in "dbconfig list": were it the
      // properties' too, one token would turn on both columns.
      properties_(6, {"--properties"}, "show properties", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_list_databases::run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args)
{
    // `--all` is folded into the flags here, so the loop never asks for it again.
    const bool all = all_.defined(args);
    const bool groups = all || groups_.defined(args);
    const bool description = all || description_.defined(args);
    const bool path = all || path_.defined(args);
    const bool type_path = all || type_indices_path_.defined(args);
    const bool field_path = all || field_indices_path_.defined(args);
    const bool properties = properties_.defined(args);
    // With no switch this is false, and the names are listed from the map keys alone without
    // resolving a single record.
    const bool record_needed = groups || description || path || type_path || field_path || properties;
    try {
        // Without a definition nothing is printed, not even an error line.
        const trel::ServerDefinition* definition = env().state().server_definition();
        if (!definition)
            return true;
        for (const auto& [name, entry] : definition->models) {
            out << printable_name(name.text());
            // A database whose definition cannot be read keeps its row, with
            // empty columns.
            const trel::ServerDefinition::DatabaseDefinition* database = record_needed ? entry.ptr_t() : nullptr;
            // The text comes as a callable because `database` may be null: it is called only when
            // the column is on and the record was resolved. The tab is written either way, so
            // later columns keep their place.
            const auto column = [&](bool on, auto&& text) {
                if (on)
                    out << '\t' << (database ? printable_name(text()) : std::string());
            };
            // The order of these calls fixes the order of the columns, whatever the order of the
            // switches: `-p -g` still gives name, groups, path.
            column(groups, [&] { return group_names(database->groups()); });
            column(description, [&] { return database->description(); });
            column(path, [&] { return database->path(); });
            column(type_path, [&] { return database->path_typeindex(); });
            column(field_path, [&] { return database->path_fieldindex(); });
            column(properties, [&] { return option_texts(database->options()); });
            out << '\n' << std::flush;
        }
    } catch (const std::exception& failure) {
        // An exception ends the listing, but the rows already flushed stay in the output.
        env().error_line(failure_text(failure));
    }
    return true;
}

} // namespace orvane_admin
