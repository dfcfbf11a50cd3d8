#pragma once
// Starting and stopping a database server in a test: on a free loopback
// port (another one when a port found free was taken meanwhile), with its
// accept loop on a thread of its own; stopped, joined and tidied in that
// order.

#include <functional>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/streamtools/socket_exceptions.h"

namespace servertest {

// A loopback port nothing listens on at the moment of the call.
inline long free_port()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// make builds the server on the port it is given. A server that comes up
// stopped (a first start) gets no accept loop.
template <class Server>
void start_server(std::unique_ptr<Server>& server, std::thread& accept, long& port,
                  const std::function<std::unique_ptr<Server>(long port)>& make)
{
    for (int attempt = 0;; ++attempt) {
        port = free_port();
        try {
            server = make(port);
            break;
        } catch (const streamtools::exception_socket_bind&) {
            if (attempt >= 20)
                throw;
        }
    }
    if (!server->stopped())
        accept = std::thread([s = server.get()] { s->run(); });
}

template <class Server>
void stop_server(std::unique_ptr<Server>& server, std::thread& accept)
{
    if (!server)
        return;
    server->shut_down();
    if (accept.joinable())
        accept.join();
    server->tidy();
    server.reset();
}

} // namespace servertest
