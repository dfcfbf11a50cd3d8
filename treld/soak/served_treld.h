#pragma once
// One treld process over a server directory of its own, on a free loopback
// port, as an operator runs it: created once, started, stopped with SIGTERM
// or killed with SIGKILL, started again. What can be seen of it from
// outside: its memory, descriptors and threads, the error lines of its log
// files, and whether its transaction-index files hold anything but whole
// records.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "client/odb.h"
#include "treld/tests/process_harness.h"

namespace soak {

struct process_figures {
    std::uint64_t rss_anon_kb = 0;
    std::uint64_t descriptors = 0;
    std::uint64_t threads = 0;
};

class served_treld {
public:
    static constexpr const char* password = "soak-secret";

    // Creates the server directory under base.
    served_treld(std::string program, std::string base);
    ~served_treld();
    served_treld(const served_treld&) = delete;
    served_treld& operator=(const served_treld&) = delete;

    // Starts treld and waits until it serves; throws when it does not.
    void start();
    // SIGTERM and the orderly end; false when it did not end cleanly.
    bool stop();
    // SIGKILL, and the process reaped.
    void kill();
    bool running() const { return _server != nullptr; }

    int port() const { return _port; }
    int pid() const;
    process_figures figures() const;
    // A client of the database as root.
    std::unique_ptr<trel::odb> login(const trel::database_name& db) const;

    // Lines of the log files that the error category wrote.
    std::vector<std::string> error_lines() const;
    // What is wrong with each "index.indx" under the databases: a zero item,
    // a record cut short or failing its checks; empty when every file walks
    // record by record to its end.
    std::vector<std::string> index_faults() const;

private:
    std::string _program;
    std::string _base;
    int _port;
    std::unique_ptr<treld_test::child> _server;
};

} // namespace soak
