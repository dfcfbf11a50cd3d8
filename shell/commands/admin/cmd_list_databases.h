#pragma once
// "list databases": one row per database of the server definition, in the
// order of their names, with the columns the switches ask for (groups,
// description, the three directories, properties), tab-separated, on the
// command's output. "--all" asks for every column but the properties; "-p"
// is "--path", the properties have no alias. Reads the cached definition
// and leaves it cached.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_list_databases : public cmd {
public:
    explicit cmd_list_databases(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    using switch_argument = optional_argument<std::string, mandatory_value>;
    switch_argument groups_;
    switch_argument description_;
    switch_argument path_;
    switch_argument type_indices_path_;
    switch_argument field_indices_path_;
    switch_argument all_;
    switch_argument properties_;
};

} // namespace orvane_admin
