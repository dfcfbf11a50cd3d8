// The completers of argument values that need no server (those that ask
// the server are in server_completers.cpp).
#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

// The levels "server logs" switches; "database" is not proposed.
const std::vector<std::string> log_levels{"error", "warning", "info", "trace", "detail"};

} // namespace

const completion_function argument_base::commands_completion = [](shell& sh, const std::string& fragment) {
    return complete(fragment, sh.commands().begin(), sh.commands().end(),
                    [](const std::unique_ptr<cmd>& c) { return c->name(); });
};

const completion_function argument_base::log_level_completion = [](shell&, const std::string& fragment) {
    return complete(fragment, log_levels);
};

const completion_function argument_base::path_completion = [](shell&, const std::string& fragment) {
    return shell::complete_path(fragment);
};

} // namespace orvane_admin
