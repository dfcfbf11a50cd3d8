/*
 * Takes one user out of a freshly read server definition and either commits the change or rolls it
 * back after the question. The removed entry's reference moves into `detached`, which is handed to
 * `free_detached` on the cancelled, committed and failed paths alike. `stage` records how far the
 * deletion got, and the handler at the end builds its message from it.
 */
#include "shell/commands/admin/cmd_drop_user.h"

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

// The base class is built before the arguments, so it may keep the addresses in this list but must
// not read through them yet.
cmd_drop_user::cmd_drop_user(shell& env)
    : cmd(env, "drop user", "Deletes an existing user.", {&user_, &force_}, connected_server),
      user_(0, {"user_id"}, "user id", argument_base::identifier, argument_base::emptystr{},
            argument_base::user_completion),
      force_(1, {"--force", "-f"}, "answer yes to confirmation question", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_drop_user::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string id = *user_(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    trel::ref<trel::DBUser> detached;
    // Set to `sent` just before the commit and to `acknowledged` just after it. An exception out
    // of `commit_all` therefore leaves `sent`, while one thrown earlier, such as for an unknown
    // user, leaves `not_deleted`.
    deletion_stage stage = deletion_stage::not_deleted;
    try {
        trel::ServerDefinition& definition = fresh_definition(state);
        const auto entry = definition.users.find(trel::user_id(id));
        if (entry == definition.users.end())
            throw std::runtime_error(fmt::format("User '{}' not found.", printable_name(id)));
        // Before the question; with --force once the server has accepted.
        const bool forced = force_.defined(args);
        const std::string plan = fmt::format("Deleting user '{}'...\n", printable_name(id));
        // Said with the question, where the question goes (the terminal,
        // also when standard output was sent elsewhere).
        if (!forced)
            env().screen() << plan << std::flush;
        detached = entry->second;
        // Resolved now: a reference left unresolved cannot be freed.
        detached.ptr_t();
        // Erasing invalidates `entry`, so its reference had to be copied out first.
        definition.users.erase(entry);
        db->updated(&definition);
        if (!forced && !confirmed(env())) {
            free_detached(detached);
            const trel::ServerDefinition* reread = state.revert_server_objects();
            env().screen() << "Cancelled.\n"
                           << fmt::format("User '{}' was NOT deleted.\n", printable_name(id)) << std::flush;
            env().line_failed();
            if (!reread || !reread->users.contains(trel::user_id(id)))
                throw std::runtime_error(fmt::format("Cannot find user '{}'", printable_name(id)));
            return true;
        }
        stage = deletion_stage::sent;
        db->commit_all();
        stage = deletion_stage::acknowledged;
        free_detached(detached);
        // Read afresh: the server's own record of the catalogue.
        if (fresh_definition(state).users.contains(trel::user_id(id))) {
            // The second reading outweighs the accepted commit, so the stage goes back before the
            // handler below words the failure.
            stage = deletion_stage::not_deleted;
            throw std::runtime_error("User still exist");
        }
        if (forced)
            shell_out << plan;
        shell_out << fmt::format("User '{}' deleted.\n", printable_name(id)) << std::flush;
    } catch (const std::exception& failure) {
        // `detached` is still empty here if the user was not found, and was already handed over
        // once if the reading after the commit failed.
        free_detached(detached);
        state.clear_server_objects();
        env().error_line(
            deletion_failure_text(fmt::format("User '{}'", printable_name(id)), stage, failure));
    }
    return true;
}

} // namespace orvane_admin
