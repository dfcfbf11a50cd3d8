#pragma once
// "server logs": switches the server's log levels on ("enable=" / "-e=")
// and off ("disable=" / "-d=") in one request, and lists the levels that
// are on ("list" / "-l", or no option at all), after the change when both
// are given. Unknown level names are skipped; names are compared exactly.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

namespace ns_cmd_server_logs {
// The levels by name and by the number the server gives their channel.
extern const std::map<std::string, std::int32_t> str_to_level;
extern const std::map<std::int32_t, std::string> level_to_str;
} // namespace ns_cmd_server_logs

class cmd_server_logs : public cmd {
public:
    explicit cmd_server_logs(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    static std::vector<std::string> no_levels() { return {}; }

private:
    optional_argument<std::vector<std::string>, mandatory_value> enable_;
    optional_argument<std::vector<std::string>, mandatory_value> disable_;
    optional_argument<std::string, mandatory_value> list_;
};

} // namespace orvane_admin
