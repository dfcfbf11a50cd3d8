#pragma once
// Helpers for the socket tests: free loopback ports, raw sockets, signals
// without SA_RESTART, and counters fed by the accept4 wrapper of this test
// program.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <netinet/in.h>

namespace sockets_test {

// A loopback port nothing listens on at the moment of the call.
long free_port();

// Builds a server of type S on 127.0.0.1 and a free port, retrying when the
// port was taken in between. Stores the port in `port`.
template <class S>
S* make_server(long& port);

// A raw listening socket on 127.0.0.1:port (port 0: any); -1 on failure.
int raw_listener(long port);
// The local port of a socket.
long local_port(int socket);
// A raw connected client socket; -1 on failure.
int raw_connect(long port);
// Sends all bytes on a raw socket; false on failure.
bool raw_send_all(int socket, const void* data, std::size_t size);
// Receives exactly `size` bytes; false on end of file or failure.
bool raw_recv_all(int socket, void* data, std::size_t size);

// Installs a SIGUSR1 handler without SA_RESTART, so blocking calls fail with
// EINTR or return short; restores the previous handler when destroyed.
class interrupting_signal {
public:
    interrupting_signal();
    ~interrupting_signal();
    interrupting_signal(const interrupting_signal&) = delete;
    interrupting_signal& operator=(const interrupting_signal&) = delete;
    static int delivered();

private:
    struct sigaction previous_ {};
};

// Waits until `done` holds or the time runs out; the final value of `done`.
bool wait_for(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::minutes(1));

// What the accept4 wrapper saw and what it should inject.
struct accept_log {
    std::atomic<int> interrupted{0};     // real calls that failed with EINTR
    std::atomic<int> out_of_files{0};    // real calls that failed with EMFILE or ENFILE
    std::atomic<int> abort_next{0};      // calls still to fail with ECONNABORTED
    std::atomic<int> aborted{0};         // calls failed that way
};
accept_log& accepts();

// Number of open socket descriptors of the process. Only sockets: the
// sanitizer runtimes open and close files of their own at any time.
int descriptors();
// The same once it stopped changing: connection threads of earlier tests
// may still be closing their sockets.
int settled_descriptors();

} // namespace sockets_test

#include "platform/streamtools/socket_exceptions.h"

template <class S>
S* sockets_test::make_server(long& port) {
    for (int attempt = 0;; ++attempt) {
        port = free_port();
        try {
            return new S("127.0.0.1", port);
        } catch (const streamtools::exception_socket_bind&) {
            if (attempt >= 20)
                throw;
        }
    }
}
