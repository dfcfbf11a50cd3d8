#include "client/client_connection.h"

#include <cerrno>
#include <string>

#include <poll.h>
#include <sys/socket.h>

namespace trel {

void client_connection::create_in(int socket)
{
    _socket = socket;
    basic_client::create_in(socket);
}

void client_connection::disconnect()
{
    _socket = -1;
    basic_client::disconnect();
}

std::string client_connection::unusable() const
{
    if (_socket < 0 || !in() || !out())
        return "not connected";
    if (in()->rdbuf()->in_avail() > 0)
        return "bytes from the server wait unread";
    pollfd p{_socket, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return {};
    if (p.revents & POLLNVAL)
        return "not connected";
    char c = 0;
    const ssize_t n = ::recv(_socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return "closed by the server";
    if (n > 0)
        return "bytes from the server wait unread";
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {};
    return "connection failed (error " + std::to_string(errno) + ")";
}

void client_connection::drop() noexcept
{
    // A fresh buffer forgets the unsent bytes, so closing sends nothing.
    if (_socket >= 0 && out())
        out()->setsocket(_socket);
    try {
        close();
    } catch (...) {
        // The descriptor is released whatever the shutdown answered.
    }
}

} // namespace trel
