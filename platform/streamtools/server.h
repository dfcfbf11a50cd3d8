#pragma once
// The listening side: server_base opens one IPv4 TCP socket and runs an
// accept loop on the calling thread until close() is called; server<> turns
// every accepted socket into a CONNECTION handed to a dispatch POLICY.

#include "platform/streamtools/connection.h"
#include "platform/streamtools/socket_exceptions.h"
#include "platform/streamtools/socket_io.h"

#include <atomic>
#include <memory>
#include <string>

namespace streamtools {

class server_base {
public:
    // Opens nothing.
    server_base();
    // Stores the port and opens at once; failures raise socket exceptions.
    server_base(const std::string& host, long port);
    explicit server_base(long port);
    // Releases a listening socket that close() did not.
    virtual ~server_base();
    server_base(const server_base&) = delete;
    server_base& operator=(const server_base&) = delete;

    // Creates the listening socket (SO_LINGER 10 s; SO_REUSEADDR, so that a
    // restart need not wait for TIME_WAIT), binds it to the host's first IPv4
    // address and the port and listens (backlog SOMAXCONN, which the kernel
    // bounds by net.core.somaxconn). A failure raises the exception of the
    // failed call and leaves the server without a listening socket.
    void open(const std::string& host, long port);
    // open("0.0.0.0", port): every local address.
    void open(long port);

    // The accept loop: dispatches every accepted socket until close() is
    // called. Interrupted calls, connections aborted before they were
    // accepted and running out of descriptors or memory (after a short
    // pause) do not end it, nor does a failure to set up one accepted socket
    // (that socket is closed). Any other accept failure raises
    // exception_socket_accept. Run on one thread at a time.
    void run();

    // Sets the stop flag and closes the listening socket; a run() blocked in
    // accept on another thread wakes and returns. Safe to call from another
    // thread or from a signal handler (no lock is taken). Raises
    // exception_socket_close when the close fails or when there is no
    // listening socket to close (never opened, or closed before).
    void close();

    // Called by run() once per accepted socket; the callee owns the socket.
    virtual void dispatch(int socket, unsigned address, long port) = 0;

private:
    // Ends run()'s hold on the listening socket, closing it when close() has
    // handed it over.
    void leave_run();

    std::atomic<int> socket_{-1};
    long port_ = 0;
    std::atomic<bool> stop_{false};
    // Who closes the listening socket: run() when close() is called while it
    // runs (so that accept never sees a descriptor number reused by someone
    // else), close() otherwise.
    std::atomic<unsigned> state_{0};
    std::atomic<int> handed_over_{-1};
};

// Runs every connection on a detached thread of its own, which deletes the
// connection when it is done.
class thread_multi {
public:
    void dispatch(connection_base* connection);
};

// The thread entry of thread_multi: records the thread in the connection,
// runs it and deletes it.
void* thread_multi_run(void* connection);

template <class CONNECTION, class POLICY>
class server : public server_base {
public:
    using server_base::server_base;

    // A new CONNECTION bound to this server, the socket and the peer, handed
    // to the policy, which owns it from then on. When the connection cannot
    // be made or handed over, the socket is closed and the failure propagates.
    void dispatch(int socket, unsigned address, long port) override {
        std::unique_ptr<CONNECTION> connection;
        try {
            connection = std::make_unique<CONNECTION>();
        } catch (...) {
            detail::close_quietly(socket);
            throw;
        }
        connection->init(*this, socket, address, port);
        policy_.dispatch(connection.get());
        connection.release();
    }

private:
    POLICY policy_;
};

} // namespace streamtools
