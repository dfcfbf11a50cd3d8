#include "shell/commands/core/cmd_config.h"

#include <ostream>

#include <fmt/format.h>

#include "shell/config.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_config::cmd_config(shell& env)
    : cmd(env, "config", "Sets/gets variables for trel command line", {&command_, &variable_, &value_}, always),
      command_(0, {"command"}, "command", argument_base::any, argument_base::emptystr()),
      variable_(1, {"variable"}, "variable", argument_base::any, argument_base::emptystr()),
      value_(2, {"value"}, "value", argument_base::any, argument_base::emptystr())
{
    command_.closed_values({cmd_set, cmd_get, cmd_list});
    variable_.values(env.settings().all_variables());
}

cmd_config::~cmd_config() = default;

bool cmd_config::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    config& settings = env().settings();
    const std::string word = *command_(args);
    if (word == cmd_set) {
        // Both are needed: an entry without a name, or one without its
        // value, is no setting.
        if (!variable_.defined(args) || variable_(args)->empty()) {
            env().error_line("config set needs a variable name and a value");
            return true;
        }
        if (!value_.defined(args)) {
            env().error_line(fmt::format("config set {} needs a value", printable_name(*variable_(args))));
            return true;
        }
        const std::string text = *value_(args);
        const std::string name = *variable_(args);
        // A name or value the file cannot hold back is refused before
        // anything changes.
        if (!config::acceptable_name(name)) {
            env().error_line("a variable name cannot hold ':' or control characters");
            return true;
        }
        if (!config::acceptable_value(text)) {
            env().error_line("a value cannot hold control characters");
            return true;
        }
        settings[name] = text;
        try {
            settings.write_to_config_file();
        } catch (const std::exception& failure) {
            env().error_line(failure.what());
        }
    } else if (word == cmd_get) {
        const std::string name = *variable_(args);
        const config::value* entry = settings.find(name);
        // The file is the user's, not the shell's: what it holds is shown
        // as every listing shows text, never acted on by the terminal.
        if (entry && entry->is_set())
            shell_out << fmt::format("{}\n", printable_name(entry->text()));
        else if (name.empty())
            env().error_line("config get needs a variable name");
        else
            // Nothing to show is said, so that a script can tell it from an
            // empty value.
            env().error_line(fmt::format("config get: '{}' is not set", printable_name(name)));
    } else if (word == cmd_list) {
        for (const auto& [name, entry] : settings.configured_variables())
            if (entry.is_set())
                shell_out << fmt::format("{}: {}\n", printable_name(name), printable_name(entry.text()));
    }
    return true;
}

} // namespace orvane_admin
