/*
 * Turns one command line into at most one log setting, sends it to the server and prints the
 * levels the server reports as on. The two constant tables tie level names to numbers: the
 * constructor offers their names as option values, switch_levels goes from name to number, and the
 * listing goes back from number to name. In run the change is sent before the levels are read, so
 * a list asked for together with a change shows the state after it.
 */
#include "shell/commands/admin/cmd_server_logs.h"

#include <memory>
#include <ostream>
#include <set>

#include <fmt/ostream.h>

#include "catalogue/db_property.h"
#include "client/odb.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace ns_cmd_server_logs {

// The two tables must mirror each other. switch_levels takes the number from this one but sets
// only numbers that level_to_str holds as well, so a level added to one table alone cannot be
// switched.
const std::map<std::string, std::int32_t> str_to_level{
    {"error", 1}, {"warning", 2}, {"info", 3}, {"trace", 4}, {"detail", 5}, {"database", 6},
};
const std::map<std::int32_t, std::string> level_to_str{
    {1, "error"}, {2, "warning"}, {3, "info"}, {4, "trace"}, {5, "detail"}, {6, "database"},
};

} // namespace ns_cmd_server_logs

namespace {

using ns_cmd_server_logs::level_to_str;
using ns_cmd_server_logs::str_to_level;

// Sets the named levels' switches to `on`, in level order.
void switch_levels(std::map<std::int32_t, bool>& levels, const std::vector<std::string>& names, bool on)
{
    // Collecting the numbers first drops repeats and unknown names: "trace", "error", "trace",
    // "loud" leave {1, 4}, and only the entries 1 and 4 are set.
    std::set<std::int32_t> numbers;
    for (const std::string& name : names)
        if (const auto found = str_to_level.find(name); found != str_to_level.end())
            numbers.insert(found->second);
    for (const auto& [number, name] : level_to_str)
        if (numbers.contains(number))
            levels[number] = on;
}

} // namespace

cmd_server_logs::cmd_server_logs(shell& env)
    : cmd(env, "server logs", "Switches the server's log levels on and off and lists them.",
          {&enable_, &disable_, &list_}, connected_server),
      enable_(0, {"enable", "-e"}, "levels to enable", argument_base::any, &cmd_server_logs::no_levels,
              argument_base::log_level_completion),
      disable_(1, {"disable", "-d"}, "levels to disable", argument_base::any, &cmd_server_logs::no_levels,
               argument_base::log_level_completion),
      list_(2, {"list", "-l"}, "list current log levels", argument_base::any, argument_base::emptystr{})
{
    std::vector<std::string> levels;
    for (const auto& [number, name] : level_to_str)
        levels.push_back(name);
    enable_.closed_values(levels);
    disable_.closed_values(levels);
}

bool cmd_server_logs::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    trel::odb* db = env().state().db();
    if (!db)
        return true;
    trel::server_logs::category_log_setting setting;
    const bool enable = enable_.defined(args);
    const bool disable = disable_.defined(args);
    if (enable)
        switch_levels(setting.levels, *enable_(args), true);
    // Works on the same map after the enabling, so a level named in both options ends up off:
    // enabling info and trace while disabling trace gives 3 on and 4 off.
    if (disable)
        switch_levels(setting.levels, *disable_(args), false);
    if (enable || disable) {
        auto logs = std::make_unique<trel::server_logs>();
        logs->log_settings.push_back(setting);
        db->server_logs(std::move(logs));
    }
    // Without a change to make, the command lists the levels: what its
    // help says it does.
    if (list_.defined(args) || (!enable && !disable)) {
        if (const std::unique_ptr<trel::server_logs> current = db->server_logs()) {
            for (const auto& category : current->log_settings) {
                fmt::print(shell_out, "levels enabled: ");
                bool first = true;
                for (const auto& [number, on] : category.levels) {
                    // Levels that are off and numbers without a name here are left out. `first`
                    // changes only after a name is printed, so skipped entries leave no stray
                    // comma: 1 off, 3 on, 4 on prints "info, trace".
                    const auto name = level_to_str.find(number);
                    if (!on || name == level_to_str.end())
                        continue;
                    fmt::print(shell_out, "{}{}", first ? "" : ", ", name->second);
                    first = false;
                }
                fmt::print(shell_out, "\n");
            }
            shell_out.flush();
        }
    }
    return true;
}

} // namespace orvane_admin
