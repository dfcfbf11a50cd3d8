/*
 * Measures how many request and reply exchanges per second two threads can make over loopback TCP.
 * A server thread accepts one connection and answers each full request with a fixed-size reply,
 * while the calling thread acts as the client and keeps the clock. The client's socket is shut
 * down before the join, because that is what ends the server's loop.
 */
#include "treld/bench/loopback_round_trip.h"

#include "testing/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace systembench {

using trel::testkit::read_all;
using trel::testkit::write_all;

namespace {

class socket_fd {
public:
    explicit socket_fd(int fd) : _fd(fd)
    {
        // A throw here leaves the object unmade, so the destructor never closes a negative
        // descriptor.
        if (_fd < 0)
            throw std::runtime_error("loopback round trip: no socket");
    }
    socket_fd(const socket_fd&) = delete;
    socket_fd& operator=(const socket_fd&) = delete;
    ~socket_fd() { ::close(_fd); }
    int get() const { return _fd; }

private:
    int _fd;
};

// Turns off Nagle's algorithm, which may hold back a small write until earlier data is
// acknowledged.
void no_delay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

double loopback_round_trips(double seconds, int request, int reply)
{
    socket_fd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one; getsockname writes it back into address
    // for the connect below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback round trip: cannot listen");

    std::thread server([&] {
        const int fd = ::accept(listener.get(), nullptr, nullptr);
        if (fd < 0)
            return;
        socket_fd peer(fd);
        no_delay(fd);
        std::vector<char> in(static_cast<std::size_t>(request));
        std::vector<char> out(static_cast<std::size_t>(reply), 'r');
        while (read_all(fd, in.data(), in.size()) && write_all(fd, out.data(), out.size())) {
        }
    });
    int connected = -1;
    try {
        connected = trel::testkit::connect_loopback(ntohs(address.sin_port));
    } catch (const std::exception&) {
        ::shutdown(listener.get(), SHUT_RDWR);
        // The shutdown wakes the blocked accept, which fails and lets the thread return; otherwise
        // this join could wait forever.
        server.join();
        throw std::runtime_error("loopback round trip: cannot connect");
    }
    socket_fd client(connected);
    no_delay(client.get());
    std::vector<char> out(static_cast<std::size_t>(request), 'q');
    std::vector<char> in(static_cast<std::size_t>(reply));
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    std::uint64_t n = 0;
    double elapsed = 0;
    bool failed = false;
    // The body runs at least once, and elapsed is read after each counted trip, so n and elapsed
    // cover the same work.
    do {
        if (!write_all(client.get(), out.data(), out.size()) || !read_all(client.get(), in.data(), in.size())) {
            failed = true;
            break;
        }
        ++n;
        elapsed = std::chrono::duration<double>(clock::now() - t0).count();
    } while (elapsed < seconds);
    ::shutdown(client.get(), SHUT_RDWR);
    server.join();
    if (failed || n == 0)
        throw std::runtime_error("loopback round trip: the echo failed");
    return double(n) / elapsed;
}

} // namespace systembench
