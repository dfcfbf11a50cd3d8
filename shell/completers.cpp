// The completers of argument values that need no server.
#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

// The levels "server logs" switches; "database" is not proposed.
const std::vector<std::string> log_levels{"error", "warning", "info", "trace", "detail"};

} // namespace

// The commands are held by unique_ptr, which cannot be copied, so the projection to a name takes
// each by const reference.
const completion_function argument_base::commands_completion = [](shell& sh, const std::string& fragment) {
    return complete(fragment, sh.commands().begin(), sh.commands().end(),
                    [](const std::unique_ptr<cmd>& c) { return c->name(); });
};

// The list is fixed, so the shell argument goes unused.
const completion_function argument_base::log_level_completion = [](shell&, const std::string& fragment) {
    return complete(fragment, log_levels);
};

const completion_function argument_base::path_completion = [](shell&, const std::string& fragment) {
    return shell::complete_path(fragment);
};

// These completers are defined without a function. For an argument that carries such an empty one,
// complete_value finds its value_completion() unset and falls back to the argument's own values(),
// so that test must stay ahead of the call.
const completion_function argument_base::group_completion;
const completion_function argument_base::database_completion;
const completion_function argument_base::user_completion;
const completion_function argument_base::class_completion;
const completion_function argument_base::class_member_completion;
const completion_function argument_base::index_completion;
const completion_function argument_base::field_index_completion;
const completion_function argument_base::type_index_completion;

} // namespace orvane_admin
