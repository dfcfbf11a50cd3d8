/*
 * Replaces the password of the user the connection is logged in as and reports the outcome in one
 * line. The old and the new clear text come either both from the options or both from hidden
 * questions, and stored_form turns them into what is sent. Failures derived from std::exception
 * end as an error line inside run, after which the cached server objects are dropped just as after
 * a success.
 */
#include "shell/commands/admin/cmd_set_password.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <fmt/ostream.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "shell/commands/admin/password_prompts.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_set_password::cmd_set_password(shell& env)
    : cmd(env, "set password", "Sets the current user's password.", {&old_password_, &password_}, connected_any),
      old_password_(0, {"--old_password", "-o"}, "password", argument_base::pwd, argument_base::emptypwd{}),
      password_(1, {"--password", "-p"}, "password", argument_base::pwd, argument_base::emptypwd{})
{
}

bool cmd_set_password::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    shell_state& state = env().state();
    trel::odb* db = state.db();
    if (!db)
        return true;
    // Read before the try block because both handlers name the user in their message.
    const std::string user = db->user_id().text();
    try {
        password old_clear;
        password new_clear;
        std::optional<std::string> old_given = old_password_.defined(args) ? old_password_(args) : std::nullopt;
        std::optional<std::string> new_given = password_.defined(args) ? password_(args) : std::nullopt;
        if (old_given && new_given) {
            old_clear.assign(*old_given);
            new_clear.assign(*new_given);
        } else {
            // Also when one of the two stands bare: a value is only taken
            // with the other one's.
            old_clear = ask_password(env(), "Old " + password_.description() + ":");
            new_clear = ask_new_password(env(), password_.description());
        }
        for (std::optional<std::string>* given : {&old_given, &new_given})
            if (*given)
                std::fill((*given)->begin(), (*given)->end(), '\0');
        // An empty password would shut the user out for good.
        if (new_clear.view().empty())
            throw std::runtime_error("the new password is empty");
        db->change_user_pwd(stored_form(old_clear), stored_form(new_clear));
        fmt::print(shell_out, "User '{}' was updated.\n", printable_name(user));
        shell_out.flush();
    } catch (const password_not_entered& failure) {
        // This handler has to stand before the general one: password_not_entered derives from
        // std::runtime_error, so in the other order it would be caught there and get the other
        // wording.
        env().error_line(fmt::format("{}; User '{}' was NOT modified.", failure.what(), printable_name(user)));
    } catch (const std::exception& failure) {
        env().error_line(fmt::format("User '{}' was NOT modified: {}", printable_name(user), failure_text(failure)));
    }
    // Reached after a change and after a handled failure alike, so cached server objects from
    // before the command do not stay in the shell's state.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
