#pragma once
// "dbconfig list": the configuration of one database as labelled lines on
// the command's output: its name as typed, then the sections the switches
// ask for (description, groups, the three directories, cache limits, query
// reply limits; "--all" asks for every one). A name the server definition
// does not hold is an ERROR line after the name line. Always ends by
// dropping the cached server objects.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_dbconfig_list : public cmd {
public:
    explicit cmd_dbconfig_list(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    using switch_argument = optional_argument<std::string, mandatory_value>;
    required_argument<std::string, mandatory_value> database_;
    switch_argument groups_;
    switch_argument description_;
    switch_argument path_;
    switch_argument type_indices_path_;
    switch_argument field_indices_path_;
    switch_argument all_;
    switch_argument cache_limits_;
    switch_argument query_limits_;
};

} // namespace orvane_admin
