#pragma once
// "modify index": changes the options of one index, named, or of every type
// and field index whose name matches "pattern=<regex>". Only the options the
// line names are sent. Unless "--force" is given, the indices concerned are
// listed and the user must answer "yes"; the name form lists the exact
// index it acts on.

#include <string>

#include "shell/argument.h"
#include "shell/commands/index/cmd_index_base.h"

namespace orvane_admin {

class cmd_modify_index : public cmd_index_base {
public:
    static inline const std::string update_order_within_commit = "within_commit";
    static inline const std::string update_order_after_commit = "after_commit";
    static inline const std::string update_buffer_default = "default";
    static inline const std::string cache_size_default = "default";

    explicit cmd_modify_index(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> index_name_;
    optional_argument<std::string, mandatory_value> pattern_;
    optional_argument<std::string, mandatory_value> update_order_;
    optional_argument<std::string, mandatory_value> update_buffer_;
    optional_argument<std::string, mandatory_value> cache_size_;
    optional_argument<std::string, mandatory_value> property_;
    optional_argument<std::string, mandatory_value> force_;
};

} // namespace orvane_admin
