#pragma once
// treld serving a server directory made for it in a temporary directory, on
// a free loopback port, with the root password given; stopped in order (by
// SIGTERM) when it goes. For benchmarks that drive a real server.

#include <memory>
#include <string>

#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace treld_test {

class started_treld {
public:
    // Creates and starts it; throws when either fails. `program` is treld.
    started_treld(const std::string& program, const std::string& root_password);
    ~started_treld();
    started_treld(const started_treld&) = delete;
    started_treld& operator=(const started_treld&) = delete;

    // Stops it in order and starts it again on the same directory and port;
    // throws when either fails.
    void restart();

    trel::testkit::temp_dir home;
    int port;
    std::unique_ptr<child> server;

private:
    void start();
    std::string _program;
};

} // namespace treld_test
