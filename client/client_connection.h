#pragma once
// The main connection of a TCP client: the socket library's client, which
// also keeps its socket so that the client can tell, before a request goes
// out, whether the server has closed the connection meanwhile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/streamtools/client.h"
#include "platform/streamtools/sockstream.h"

namespace trel {

class client_connection : public streamtools::basic_client<streamtools::isockstream, streamtools::osockstream> {
public:
    using basic_client::basic_client;

    // The socket while connected; -1 otherwise.
    int socket() const { return _socket.load(); }
    // How many sockets were made so far: tells whether two exchanges went
    // over the same connection.
    std::uint64_t sockets_made() const { return _made; }

    // Why the connection cannot carry a request (closed or reset by the
    // server, bytes waiting that no request asked for, not connected); empty
    // when it can. Never waits.
    std::string unusable() const;

    // Whether bytes from the server wait unread. Never waits.
    bool bytes_waiting() const;
    // Whether the server has closed or reset the connection: its end has
    // arrived (nothing unread before it) or the socket failed. Never waits.
    bool peer_closed() const;

    // Closes without sending what the output stream still holds: after a
    // failed exchange the rest of a half-written request must not reach the
    // server. Raises nothing.
    void drop() noexcept;

    // A time limit on each send and receive on the socket, this one and
    // those made later, the TCP connect included (which then fails with
    // EINPROGRESS); a receive past it fails with EAGAIN. Zero: none.
    void io_timeout(std::chrono::milliseconds limit);

    // Shuts the socket down in both directions without closing it, so that
    // a connect, send or receive waiting on it returns at once. Safe on any
    // thread.
    void shut_down() noexcept;

protected:
    void socket_made(int socket) override;
    void create_in(int socket) override;
    void disconnect() override;

private:
    // Read by shut_down on other threads.
    std::atomic<int> _socket{-1};
    std::uint64_t _made = 0;
    std::chrono::milliseconds _io_timeout{0};
};

} // namespace trel
