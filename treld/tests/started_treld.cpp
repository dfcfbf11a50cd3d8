/*
 * Runs a real treld as a child process: the constructor lets its create command lay down the
 * directory and then starts the server on the settings file written there. Both start and restart
 * return once the server has reported itself started, so callers can connect at once.
 */
#include "treld/tests/started_treld.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace treld_test {

started_treld::started_treld(const std::string& program, const std::string& root_password)
    : port(free_port()), _program(program)
{
    const std::string base = home / "srv";
    // The password goes in on standard input, never on the command line.
    const finished made = run({program, "create", base, std::to_string(port), "--set-root-password", "--"},
                              home.path(), home.path(), root_password + "\n");
    if (made.status != 0)
        throw std::runtime_error("treld create failed: " + made.output);
    start();
}

started_treld::~started_treld()
{
    ::kill(server->pid(), SIGTERM);
    server->wait_exit();
}

void started_treld::start()
{
    server = std::make_unique<child>(std::vector<std::string>{_program, "-f", home / "srv/trel.config"},
                                     home.path(), home.path());
    // A large database takes its time to open.
    if (!server->wait_for("Server started from", std::chrono::minutes(5)))
        throw std::runtime_error("treld did not start: " + server->output());
}

void started_treld::restart()
{
    ::kill(server->pid(), SIGTERM);
    // A negative status counts as not having ended in time. The new process starts only after the
    // old one is gone, as both use the same port and directory.
    if (server->wait_exit(std::chrono::minutes(5)) < 0)
        throw std::runtime_error("treld did not stop: " + server->output());
    start();
}

} // namespace treld_test
