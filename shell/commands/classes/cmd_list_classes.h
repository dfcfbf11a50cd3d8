#pragma once
// "list classes": the ids of the connected database's classes, one a line in
// ascending order; with "--serializer_ids" (or "-g", any value) each line
// also carries, after a tab, the serializer ids of the class's stored
// versions joined by ",".

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_list_classes : public cmd {
public:
    explicit cmd_list_classes(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    optional_argument<std::string, mandatory_value> serializer_ids_;
};

} // namespace orvane_admin
