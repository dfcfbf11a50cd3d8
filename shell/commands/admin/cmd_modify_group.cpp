/*
 * Changes a group's id, description and properties in the cached server definition and commits
 * them together. The record is looked up by its old id, edited in place and reported to the client
 * through `updated` after each change. Validation errors and failed commits meet in one handler,
 * which prints a single error line. The cache is dropped at the end in either case.
 */
#include "shell/commands/admin/cmd_modify_group.h"

#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/property_options.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_modify_group::cmd_modify_group(shell& env)
    : cmd(env, "modify group", "Modifies an existing group.", {&group_, &description_, &new_id_, &property_},
          connected_server),
      group_(0, {"groupid"}, "group id", argument_base::identifier, argument_base::emptystr{},
             argument_base::group_completion),
      description_(1, {"--description", "-d"}, "description", argument_base::any, argument_base::emptystr{}),
      new_id_(2, {"--new_groupid", "-n"}, "new group name", argument_base::identifier, argument_base::emptystr{}),
      property_(3, {"--property", "-p"}, "set property", argument_base::identifier, argument_base::emptystr{})
{
}

bool cmd_modify_group::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string old_id = *group_(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    try {
        trel::ServerDefinition* definition = state.server_definition();
        if (!definition)
            throw std::runtime_error("the server holds no server definition");
        const auto entry = definition->groups.find(trel::group_id(old_id));
        if (entry == definition->groups.end())
            throw std::runtime_error("Group '" + old_id + "' not found.");
        trel::DBGroup* group = entry->second.ptr_t();
        if (!group)
            throw std::runtime_error("Group '" + old_id + "' cannot be read.");
        const std::string new_id = *new_id_(args);
        // Only remembers that the rename was made locally; the message waits until the commit has
        // returned.
        bool renamed = false;
        // A new id equal to the old one counts as no rename, so it does not run into the duplicate
        // check.
        if (new_id_.defined(args) && new_id != old_id) {
            if (new_id.empty())
                throw std::runtime_error("the new group id is empty");
            if (definition->groups.contains(trel::group_id(new_id)))
                throw std::runtime_error(fmt::format("group id '{}' already exist", printable_name(new_id)));
            // The id lives in the record and in the map key, so both are replaced before the
            // commit.
            group->id(trel::group_id(new_id));
            trel::ref<trel::DBGroup> same = entry->second;
            // `entry` cannot be used after the erase, which is why the reference was copied into
            // `same` first.
            definition->groups.erase(entry);
            definition->groups.emplace(trel::group_id(new_id), same);
            // The definition is reported for its changed map, the group for its changed id.
            db->updated(definition);
            db->updated(group);
            renamed = true;
        }
        if (description_.defined(args)) {
            group->description(*description_(args));
            db->updated(group);
        }
        if (property_.defined(args)) {
            // The options are parsed before `add_options` is entered, so a parse that throws
            // leaves the group's options as they were.
            group->add_options(parse_options(property_, args, shell_out));
            db->updated(group);
        }
        db->commit_all();
        // Reported once the server took it.
        if (renamed)
            shell_out << fmt::format("Group '{}' renamed to '{}'.\n", printable_name(old_id), printable_name(new_id));
        // Both messages name the group by its old id: renaming `staff` to `crew` prints that
        // `staff` was renamed to `crew`, then that `staff` was updated.
        shell_out << fmt::format("Group '{}' was updated.\n", printable_name(old_id)) << std::flush;
    } catch (const std::exception& failure) {
        env().error_line(fmt::format("Group '{}' was NOT modified: {}", printable_name(old_id), failure_text(failure)));
    }
    // A failure after the rename leaves the cached map with the new key, which the server never
    // received.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
