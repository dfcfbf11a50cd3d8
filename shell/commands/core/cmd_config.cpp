#include "shell/commands/core/cmd_config.h"

#include <ostream>

#include <fmt/format.h>

#include "shell/config.h"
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
        const std::string text = *value_(args);
        const std::string name = *variable_(args);
        // A name or value the file cannot hold back is refused before
        // anything changes.
        if (!config::acceptable_name(name)) {
            env().error_line(shell_out, "a variable name cannot hold ':' or control characters");
            return true;
        }
        if (!config::acceptable_value(text)) {
            env().error_line(shell_out, "a value cannot hold control characters");
            return true;
        }
        settings[name] = text;
        try {
            settings.write_to_config_file();
        } catch (const std::exception& failure) {
            env().error_line(shell_out, failure.what());
        }
    } else if (word == cmd_get) {
        const config::value* entry = settings.find(*variable_(args));
        if (entry && entry->is_set())
            shell_out << fmt::format("{}\n", entry->text());
    } else if (word == cmd_list) {
        for (const auto& [name, entry] : settings.configured_variables())
            if (entry.is_set())
                shell_out << fmt::format("{}: {}\n", name, entry.text());
    }
    return true;
}

} // namespace orvane_admin
