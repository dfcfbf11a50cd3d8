/*
 * Removes a group by editing the cached server definition first and asking afterwards. The group
 * is taken out of the databases and users that hold it, then out of the group map, and each
 * changed object is passed to updated so that one commit covers them all. A refusal frees the
 * detached group and reverts the cache; consent leads to the commit and a fresh read that must no
 * longer show the group. stage follows this path so that the error text can tell how far the
 * deletion got.
 */
#include "shell/commands/admin/cmd_drop_group.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "shell/commands/admin/drop_confirmation.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

// Takes the group out of the set; whether it was there.
bool take_out(trel::group_set& groups, trel::obj_id group)
{
    // Members are compared by object id, so the references in the set need not be resolved.
    const auto member = std::find_if(groups.begin(), groups.end(),
                                     [&](const trel::ref<trel::DBGroup>& r) { return r.object_id() == group; });
    if (member == groups.end())
        return false;
    groups.erase(member);
    return true;
}

} // namespace

cmd_drop_group::cmd_drop_group(shell& env)
    : cmd(env, "drop group", "Deletes an existing group.", {&group_, &force_}, connected_server),
      group_(0, {"groupid"}, "group id", argument_base::identifier, argument_base::emptystr{},
             argument_base::group_completion),
      force_(1, {"--force", "-f"}, "answer yes to confirmation question", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_drop_group::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string id = *group_(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    trel::ref<trel::DBGroup> detached;
    deletion_stage stage = deletion_stage::not_deleted;
    try {
        trel::ServerDefinition& definition = fresh_definition(state);
        const auto entry = definition.groups.find(trel::group_id(id));
        // A group whose reference leads to no record counts as not found, and nothing has been
        // changed yet.
        if (entry == definition.groups.end() || !entry->second.ptr_t())
            throw std::runtime_error(fmt::format("Group '{}' not found.", printable_name(id)));
        // Taken before the entry is erased, as both loops below search by it.
        const trel::obj_id group = entry->second.object_id();
        // What the drop does: shown before the question, or with --force
        // once the server has accepted it.
        std::string plan;
        // Only databases that held the group add a line to the plan and are marked as updated. A
        // group in one database and one user gives a plan of three lines: one for each of them and
        // the final "Deleting group".
        for (const auto& [name, database_entry] : definition.models) {
            auto* database = database_entry.ptr_t();
            if (database && take_out(database->groups(), group)) {
                plan +=
                    fmt::format("Removing group '{}' from db '{}',\n", printable_name(id), printable_name(name.text()));
                db->updated(database);
            }
        }
        for (const auto& [user_id, user_entry] : definition.users) {
            trel::DBUser* user = user_entry.ptr_t();
            if (user && take_out(user->groups(), group)) {
                plan += fmt::format("Removing group '{}' from user '{}',\n", printable_name(id),
                                    printable_name(user_id.text()));
                db->updated(user);
            }
        }
        plan += fmt::format("Deleting group '{}'...\n", printable_name(id));
        // Copied out first: erasing the entry ends the iterator and would lose the reference that
        // has to be freed later.
        detached = entry->second;
        definition.groups.erase(entry);
        db->updated(&definition);
        const bool forced = force_.defined(args);
        // Said with the question, where the question goes (the terminal,
        // also when standard output was sent elsewhere).
        if (!forced)
            env().screen() << plan << std::flush;
        if (!forced && !confirmed(env())) {
            free_detached(detached);
            const trel::ServerDefinition* reread = state.revert_server_objects();
            env().screen() << "Cancelled.\n"
                           << fmt::format("Group '{}' was NOT deleted.\n", printable_name(id)) << std::flush;
            env().line_failed();
            // The group should be back after the revert. If it is not, the exception adds an error
            // line to the cancellation already shown.
            if (!reread || !reread->groups.contains(trel::group_id(id)))
                throw std::runtime_error(fmt::format("Cannot find group '{}'", printable_name(id)));
            return true;
        }
        // Set before the call, so that an exception from commit_all is reported as a deletion
        // already sent and not as one that never started.
        stage = deletion_stage::sent;
        db->commit_all();
        stage = deletion_stage::acknowledged;
        free_detached(detached);
        // Read afresh: the server's own record of the catalogue.
        if (fresh_definition(state).groups.contains(trel::group_id(id))) {
            // The fresh read shows the group still there, so the stage goes back before the
            // handler words its message.
            stage = deletion_stage::not_deleted;
            throw std::runtime_error("Group still exist");
        }
        if (forced)
            shell_out << plan;
        shell_out << fmt::format("Group '{}' deleted.\n", printable_name(id)) << std::flush;
    } catch (const std::exception& failure) {
        // An exception can come before detached is filled, so free_detached is also called with an
        // empty reference.
        free_detached(detached);
        // Drops the edited definition; otherwise a later command could see removals that the
        // server did not make.
        state.clear_server_objects();
        env().error_line(
            deletion_failure_text(fmt::format("Group '{}'", printable_name(id)), stage, failure));
    }
    return true;
}

} // namespace orvane_admin
