/*
 * Checks the user id and the group names, gets a password from the option or by asking, and sends
 * everything in one create_user call. The checks run before the prompt, so an empty name is
 * reported without asking for a password. The clear text goes through new_user_password on its way
 * into the request. Refusals and failures caught here end, like success, by clearing the cached
 * server objects.
 */
#include "shell/commands/admin/cmd_add_user.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "shell/commands/admin/password_prompts.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_add_user::cmd_add_user(shell& env)
    : cmd(env, "add user", "Adds a new user.", {&user_, &password_, &groups_, &description_}, connected_server),
      user_(0, {"user_id"}, "user id", argument_base::identifier, argument_base::emptystr{}),
      password_(1, {"--password", "-p"}, "password", argument_base::pwd, argument_base::emptystr{}),
      groups_(2, {"--groups", "-h"}, "groups", argument_base::url, &cmd_add_user::groups,
              argument_base::group_completion),
      description_(3, {"--description", "-d"}, "description", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_add_user::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string id = *user_(args);
    // No value: a bare option, which asks.
    std::optional<std::string> given = password_(args);
    const std::vector<std::string> group_texts = *groups_(args);
    const std::string description = *description_(args);
    shell_state& state = env().state();
    if (id.empty()) {
        env().error_line("the user id is empty");
    } else if (std::find(group_texts.begin(), group_texts.end(), std::string()) != group_texts.end()) {
        // One empty entry refuses the whole command: with "staff", "" and "ops" no group or user
        // is created.
        env().error_line("a group name is empty");
    } else {
        try {
            password clear;
            if (given) {
                clear.assign(*given);
                // given is not const so that its characters can be overwritten once clear has
                // taken the password.
                std::fill(given->begin(), given->end(), '\0');
            } else {
                clear = ask_new_password(env(), password_.description());
            }
            // The texts become group ids in the order given; an empty list sends a user without
            // groups.
            std::vector<trel::group_id> groups;
            for (const std::string& g : group_texts)
                groups.emplace_back(g);
            if (trel::odb* db = state.db()) {
                db->create_user(trel::user_id(id), new_user_password(clear), groups, description);
                shell_out << fmt::format("Added user '{}'\n", printable_name(id)) << std::flush;
            }
        } catch (const password_not_entered& failure) {
            // This handler stands before the general one so that the message can also say which
            // user was not added.
            env().error_line(fmt::format("{}; user '{}' was not added", failure.what(), printable_name(id)));
        } catch (const std::exception& failure) {
            env().error_line(failure_text(failure));
        }
    }
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
