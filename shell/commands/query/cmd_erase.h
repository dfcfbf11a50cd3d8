#pragma once
// "erase<class>([<expression>])": deletes the selected objects; prints
// nothing but, with --verbose, how many were erased.

#include "shell/commands/query/cmd_query.h"

namespace orvane_admin {

class cmd_erase : public cmd_query {
public:
    explicit cmd_erase(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;
};

} // namespace orvane_admin
