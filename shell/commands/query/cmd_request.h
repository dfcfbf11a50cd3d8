#pragma once
// "request<class>([<expression>])": brings the objects that the selection
// after the command word selects into the client, all batches of them,
// without printing them; with --verbose how many were found.

#include "shell/commands/query/cmd_query.h"

namespace orvane_admin {

class cmd_request : public cmd_query {
public:
    explicit cmd_request(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;
};

} // namespace orvane_admin
