#pragma once
// "rebuild index": has the server rebuild one index, named, or every field
// index whose name matches "pattern=<regex>"; asks first unless "--force"
// is given.

#include <string>

#include "shell/argument.h"
#include "shell/commands/index/cmd_index_base.h"

namespace orvane_admin {

class cmd_rebuild_index : public cmd_index_base {
public:
    explicit cmd_rebuild_index(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> index_name_;
    optional_argument<std::string, mandatory_value> pattern_;
    optional_argument<std::string, mandatory_value> force_;
};

} // namespace orvane_admin
