#include "treld/tests/started_treld.h"

#include <csignal>
#include <stdexcept>
#include <vector>

namespace treld_test {

started_treld::started_treld(const std::string& program, const std::string& root_password) : port(free_port())
{
    const std::string base = home / "srv";
    // The password goes in on standard input, never on the command line.
    const finished made = run({program, "create", base, std::to_string(port), "--set-root-password", "--"},
                              home.path(), home.path(), root_password + "\n");
    if (made.status != 0)
        throw std::runtime_error("treld create failed: " + made.output);
    server = std::make_unique<child>(std::vector<std::string>{program, "-f", base + "/trel.config"}, home.path(),
                                     home.path());
    if (!server->wait_for("Server started from"))
        throw std::runtime_error("treld did not start: " + server->output());
}

started_treld::~started_treld()
{
    ::kill(server->pid(), SIGTERM);
    server->wait_exit();
}

} // namespace treld_test
