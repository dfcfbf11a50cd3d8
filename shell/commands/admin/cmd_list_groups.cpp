/*
 * Prints the groups of the cached server definition, one per line, with optional tab-separated
 * columns for description and properties. The id comes from the map key. The group record is
 * resolved only if one of the two columns was asked for.
 */
#include "shell/commands/admin/cmd_list_groups.h"

#include <ostream>

#include "catalogue/ServerDefinition.h"
#include "shell/commands/admin/catalogue_text.h"
#include "shell/failure_text.h"
#include "shell/shell.h"
#include "shell/printable_name.h"

namespace orvane_admin {

cmd_list_groups::cmd_list_groups(shell& env)
    : cmd(env, "list groups", "Lists existing groups.", {&description_, &properties_}, connected_server),
      description_(1, {"--description", "-d"}, "show description", argument_base::any, argument_base::emptystr{}),
      properties_(2, {"--properties", "-p"}, "show properties", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_list_groups::run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args)
{
    const bool description = description_.defined(args);
    const bool properties = properties_.defined(args);
    try {
        const trel::ServerDefinition* definition = env().state().server_definition();
        if (!definition)
            return true;
        // In the choice of `group` below, `||` binds tighter than `?:`, so either switch alone is
        // enough to resolve the record.
        for (const auto& [id, entry] : definition->groups) {
            out << printable_name(id.text());
            // A group whose record cannot be read keeps its row, with empty
            // columns.
            const trel::DBGroup* group = description || properties ? entry.ptr_t() : nullptr;
            // The tab depends on the switch alone, so an unreadable group with both switches gives
            // its id followed by two tabs.
            if (description)
                out << '\t' << (group ? printable_name(group->description()) : std::string());
            if (properties)
                out << '\t' << (group ? option_texts(group->options()) : std::string());
            out << '\n' << std::flush;
        }
    } catch (const std::exception& failure) {
        env().error_line(failure_text(failure));
    }
    return true;
}

} // namespace orvane_admin
