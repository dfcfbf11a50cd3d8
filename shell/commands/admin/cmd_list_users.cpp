/*
 * Prints the users of the cached server definition, one per line, with the id taken from the map
 * key. Up to three columns follow in a fixed order: groups, description, properties. They are read
 * from the user record, which is resolved only when at least one of them was asked for.
 */
#include "shell/commands/admin/cmd_list_users.h"

#include <ostream>

#include "catalogue/ServerDefinition.h"
#include "shell/commands/admin/catalogue_text.h"
#include "shell/failure_text.h"
#include "shell/shell.h"
#include "shell/printable_name.h"

namespace orvane_admin {

cmd_list_users::cmd_list_users(shell& env)
    : cmd(env, "list users", "Lists existing users.", {&groups_, &description_, &properties_}, connected_server),
      groups_(0, {"--groups", "-g"}, "show groups", argument_base::any, argument_base::emptystr{}),
      description_(1, {"--description", "-d"}, "show description", argument_base::any, argument_base::emptystr{}),
      properties_(1, {"--properties", "-p"}, "show properties", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_list_users::run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args)
{
    const bool groups = groups_.defined(args);
    const bool description = description_.defined(args);
    const bool properties = properties_.defined(args);
    try {
        const trel::ServerDefinition* definition = env().state().server_definition();
        // No definition means no rows and no error line.
        if (!definition)
            return true;
        for (const auto& [id, entry] : definition->users) {
            out << printable_name(id.text());
            // A user whose record cannot be read keeps its row, with empty
            // columns.
            const trel::DBUser* user = groups || description || properties ? entry.ptr_t() : nullptr;
            // `user` is null only for an unreadable record in this branch, since `groups` being on
            // already made the code above try to resolve it. The same holds for the two columns
            // below.
            if (groups)
                out << '\t' << (user ? group_names(user->groups()) : std::string());
            if (description)
                out << '\t' << (user ? printable_name(user->description()) : std::string());
            if (properties)
                out << '\t' << (user ? option_texts(user->options()) : std::string());
            out << '\n' << std::flush;
        }
    } catch (const std::exception& failure) {
        // Rows printed before the exception remain, as each one was flushed when complete.
        env().error_line(failure_text(failure));
    }
    return true;
}

} // namespace orvane_admin
