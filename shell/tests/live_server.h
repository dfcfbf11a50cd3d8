#pragma once
// One treld for a test program: created in a temporary directory on a free
// loopback port with a generated root password, started on first use and
// stopped when the program ends. Tests that share it use names of their
// own, so that they pass alone and in any order.

#include <memory>
#include <string>
#include <vector>

#include "client/odb.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace shell_server_test {

class live_server {
public:
    // `start_args` are given to treld after its settings file
    // ("--log-trace", say).
    explicit live_server(std::vector<std::string> start_args = {});
    ~live_server();
    live_server(const live_server&) = delete;
    live_server& operator=(const live_server&) = delete;

    int port() const { return port_; }
    const std::string& root_password() const { return root_password_; }
    // The directory the server was created in (its files, databases and
    // "log").
    const std::string& directory() const { return base_; }

    // Serves until the server prints that it started; false when it did not.
    bool start();
    // SIGKILL, no orderly stop.
    void kill_hard();
    // SIGTERM and the end of the process.
    void stop();
    // Stops the server's process (SIGSTOP; returns once every thread is
    // stopped), and lets it go on (SIGCONT).
    void pause();
    void resume();

    // A client logged in as root to the server's own database (or another).
    std::unique_ptr<trel::odb> root_client(const std::string& database = "trel::server") const;

private:
    trel::testkit::temp_dir dir_;
    int port_ = 0;
    std::string root_password_;
    std::string base_;
    std::string config_;
    std::vector<std::string> start_args_;
    std::unique_ptr<treld_test::child> process_;
};

// The program's shared server, started at the first call.
live_server& shared_server();

// trel in a temporary home and working directory of its own.
struct trel_runner {
    treld_test::finished run(const std::vector<std::string>& args, const std::string& input) const;
    // The arguments of a login as root to `database` of the server, the
    // password asked for (and read from the piped input).
    static std::vector<std::string> login_args(const live_server& server, const std::string& database = "");
    // The line that a bare password option prints first.
    static std::string logging_in(const live_server& server, const std::string& database = "trel::server");

    trel::testkit::temp_dir home;
    trel::testkit::temp_dir cwd;
};

// Every line of the text that begins with the prefix.
std::vector<std::string> lines_beginning(const std::string& text, const std::string& prefix);

} // namespace shell_server_test
