/*
 * Applies the requested changes to one user record in the cached server definition: password, id,
 * description, groups and properties, in that order whatever the order on the line. Each step
 * reports the object it touched through `updated`, and one `commit_all` sends the whole set. A
 * failure before that point skips the commit, so none of the steps is sent. Clearing the cache
 * afterwards discards edits that were made but not committed.
 */
#include "shell/commands/admin/cmd_modify_user.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "shell/commands/admin/group_edits.h"
#include "shell/commands/admin/password_prompts.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/property_options.h"
#include "shell/shell.h"

namespace orvane_admin {

using trel::ServerDefinition;

cmd_modify_user::cmd_modify_user(shell& env)
    : cmd(env, "modify user", "Modifies an existing user.",
          {&user_, &password_, &add_groups_, &rm_groups_, &description_, &new_id_, &property_}, connected_server),
      user_(0, {"user_id"}, "user id", argument_base::identifier, argument_base::emptystr{},
            argument_base::user_completion),
      password_(1, {"--password"}, "password", argument_base::pwd, argument_base::emptypwd{}),
      add_groups_(2, {"--add_groups", "-a"}, "groups to add to user", argument_base::url, &cmd_modify_user::add_groups,
                  argument_base::group_completion),
      rm_groups_(3, {"--rm_groups", "-r"}, "groups to remove from user", argument_base::url,
                 &cmd_modify_user::rm_groups, argument_base::group_completion),
      description_(4, {"--description", "-d"}, "description", argument_base::any, argument_base::emptystr{}),
      new_id_(5, {"--new_userid", "-n"}, "new user name", argument_base::identifier, argument_base::emptystr{}),
      property_(6, {"--property", "-p"}, "set property", argument_base::identifier, argument_base::emptystr{})
{
}

bool cmd_modify_user::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string id = *user_(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    // Said once the server has accepted the change.
    bool renamed = false;
    try {
        // The edits below work on the cached definition directly, not on a copy.
        ServerDefinition* definition = state.server_definition();
        if (!definition)
            throw std::runtime_error("the server holds no server definition");
        const auto entry = definition->users.find(trel::user_id(id));
        if (entry == definition->users.end())
            throw std::runtime_error(fmt::format("User '{}' not found.", printable_name(id)));
        trel::DBUser* user = entry->second.ptr_t();
        if (!user)
            throw std::runtime_error(fmt::format("User '{}' cannot be read.", printable_name(id)));

        // The password comes before the other edits, so when the user enters none at the prompt,
        // the record has not been changed yet.
        if (password_.defined(args)) {
            std::optional<std::string> given = password_(args);
            password clear;
            // A value on the line is used as it is; the switch without one leaves `given` empty
            // and leads to the prompt.
            if (given) {
                clear.assign(*given);
                // The overwriting must follow `assign`, or `clear` would receive zeros instead of
                // the password.
                std::fill(given->begin(), given->end(), '\0');
            } else {
                clear = ask_new_password(env(), password_.description());
            }
            // Both sources meet here, so a typed and a prompted password pass through the same
            // `new_user_password` call.
            user->password(new_user_password(clear));
            db->updated(user);
        }
        if (new_id_.defined(args)) {
            const std::string new_id = *new_id_(args);
            if (new_id.empty())
                throw std::runtime_error("the new user id is empty");
            // Giving the present id is accepted and changes nothing; without this test the
            // duplicate check would find the user's own entry.
            if (new_id != id) {
                if (definition->users.contains(trel::user_id(new_id)))
                    throw std::runtime_error(fmt::format("user id '{}' already exist", printable_name(new_id)));
                // The record's id and its map key have to match, so the key is exchanged right
                // after this.
                user->id(trel::user_id(new_id));
                // The same record under the new key: the server knows the
                // user by its object id.
                trel::ref<trel::DBUser> same = entry->second;
                // `entry` is invalid from here on; `same` carries the reference over to the new
                // key, and `user` stays in use below.
                definition->users.erase(entry);
                definition->users.emplace(trel::user_id(new_id), same);
                // The map belongs to the definition and the id to the user, so a rename reports
                // both.
                db->updated(definition);
                db->updated(user);
                renamed = true;
            }
        }
        if (description_.defined(args)) {
            user->description(*description_(args));
            db->updated(user);
        }
        if (add_groups_.defined(args)) {
            // The namespace is spelled out because the class has a static `add_groups` of its own,
            // which would hide the free function.
            orvane_admin::add_groups(user->groups(), *definition, *add_groups_(args));
            db->updated(user);
        }
        // Groups are removed after the additions, so one that appears in both switches ends up
        // removed.
        if (rm_groups_.defined(args)) {
            orvane_admin::remove_groups(user->groups(), *definition, *rm_groups_(args), "User");
            db->updated(user);
        }
        if (property_.defined(args)) {
            user->add_options(parse_options(property_, args, shell_out));
            db->updated(user);
        }
        // Runs even if no switch was given, and the update message below is then printed as well.
        db->commit_all();
        if (renamed)
            shell_out << "User id changed.\n";
        // Shows the id the command was called with, also after a rename.
        shell_out << fmt::format("User '{}' was updated.\n", printable_name(id)) << std::flush;
    } catch (const password_not_entered& failure) {
        // Handlers are tried in order, so this one stays above the general one to keep its own
        // wording for a missing password.
        env().error_line(fmt::format("{}; User '{}' was NOT modified.", failure.what(), printable_name(id)));
    } catch (const std::exception& failure) {
        env().error_line(fmt::format("User '{}' was NOT modified: {}", printable_name(id), failure_text(failure)));
    }
    // Needed after a failure too: a new id or description set before the exception would otherwise
    // remain in the cached objects.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
