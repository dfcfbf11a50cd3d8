#pragma once
// "list classes": the ids of the classes the shell holds serializers for,
// one a line in ascending order: the connected database's classes (their
// descriptions loaded first) and the shell's own classes with a serializer.
// With "--serializer_ids" (or "-g", any value) each line also carries, after
// a tab, the class's serializer ids joined by ",".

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
