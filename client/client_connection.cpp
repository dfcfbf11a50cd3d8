/*
 * Keeps the connection's socket descriptor beside the stream library's own state and uses it for
 * time limits, checks that do not wait, and teardown. The descriptor is recorded when a socket is
 * made or attached and becomes -1 on disconnect, and the other methods take a negative value as no
 * connection. The checks only peek at the socket, so a reply that has arrived can still be read
 * afterwards.
 */
#include "client/client_connection.h"

#include <cerrno>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace trel {

namespace {

void apply_timeout(int socket, std::chrono::milliseconds limit)
{
    // A negative limit counts as zero, and a zero timeval switches the limit off. 1500 ms becomes
    // 1 second and 500000 microseconds.
    const auto ms = limit.count() < 0 ? 0 : limit.count();
    timeval t{};
    t.tv_sec = time_t(ms / 1000);
    t.tv_usec = suseconds_t((ms % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

} // namespace

void client_connection::socket_made(int socket)
{
    _socket = socket;
    if (socket >= 0) {
        ++_made;
        // A new socket starts without a limit, so zero needs no call here. io_timeout does apply
        // zero, because an open socket may carry an earlier limit.
        if (_io_timeout.count() != 0)
            apply_timeout(socket, _io_timeout);
    }
}

void client_connection::io_timeout(std::chrono::milliseconds limit)
{
    _io_timeout = limit;
    if (const int socket = _socket.load(); socket >= 0)
        apply_timeout(socket, limit);
}

void client_connection::create_in(int socket)
{
    _socket = socket;
    basic_client::create_in(socket);
}

void client_connection::disconnect()
{
    // Cleared before the base class disconnects, so that a shut_down on another thread that reads
    // it from here on finds no socket.
    _socket = -1;
    basic_client::disconnect();
}

std::string client_connection::unusable() const
{
    const int socket = _socket.load();
    if (socket < 0 || !in() || !out())
        return "not connected";
    // Bytes already in the stream's buffer have left the socket, so neither poll nor recv would
    // show them.
    if (in()->rdbuf()->in_avail() > 0)
        return "bytes from the server wait unread";
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return {};
    if (p.revents & POLLNVAL)
        return "not connected";
    char c = 0;
    const ssize_t n = ::recv(socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return "closed by the server";
    if (n > 0)
        return "bytes from the server wait unread";
    // Nothing to read after all, or a signal came in between: neither says that the connection is
    // broken.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {};
    return "connection failed (error " + std::to_string(errno) + ")";
}

bool client_connection::bytes_waiting() const
{
    const int socket = _socket.load();
    if (socket < 0 || !in())
        return false;
    if (in()->rdbuf()->in_avail() > 0)
        return true;
    char c = 0;
    return ::recv(socket, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

bool client_connection::peer_closed() const
{
    const int socket = _socket.load();
    if (socket < 0)
        return true;
    char c = 0;
    // An unread byte gives n = 1 and so the answer false, even when the server has already closed
    // behind it.
    const ssize_t n = ::recv(socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void client_connection::drop() noexcept
{
    // A fresh buffer forgets the unsent bytes, so closing sends nothing.
    if (const int socket = _socket.load(); socket >= 0 && out())
        out()->setsocket(socket);
    try {
        close();
    } catch (...) {
        // The descriptor is released whatever the shutdown answered.
    }
}

void client_connection::shut_down() noexcept
{
    if (const int socket = _socket.load(); socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

} // namespace trel
