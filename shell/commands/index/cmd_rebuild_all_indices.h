#pragma once
// "rebuild all indices": has the server rebuild every type and field index
// of the connected database; asks first unless "--force" is given.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_rebuild_all_indices : public cmd {
public:
    explicit cmd_rebuild_all_indices(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    optional_argument<std::string, mandatory_value> force_;
};

} // namespace orvane_admin
