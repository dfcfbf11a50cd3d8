#pragma once
// "count<class>([<expression>])": prints the number of selected objects on
// the command's output.

#include "shell/commands/query/cmd_query.h"

namespace orvane_admin {

class cmd_count : public cmd_query {
public:
    explicit cmd_count(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;
};

} // namespace orvane_admin
