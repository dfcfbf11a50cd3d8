#pragma once
// "list indices": the type index of each class of the connected database
// whose id matches the filter (a regex over the whole id), with its field
// indices, or the matching field indices alone; with their counts, file
// sizes and states, and on request file paths, cache and block figures,
// base classes and subclasses and options. The listing goes to the
// process's standard output, which a ">" of the line does not capture; a
// failure goes to the shell's output as an ERROR line.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_list_indices : public cmd {
public:
    explicit cmd_list_indices(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> name_filter_;
    optional_argument<std::string, mandatory_value> file_path_;
    optional_argument<std::string, mandatory_value> base_classes_;
    optional_argument<std::string, mandatory_value> sub_classes_;
    optional_argument<std::string, mandatory_value> options_;
    optional_argument<std::string, mandatory_value> field_indices_;
    optional_argument<std::string, mandatory_value> cache_info_;
    optional_argument<std::string, mandatory_value> block_info_;
    optional_argument<std::string, mandatory_value> properties_;
    optional_argument<std::string, mandatory_value> all_;
};

} // namespace orvane_admin
