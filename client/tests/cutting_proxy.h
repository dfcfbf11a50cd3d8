/*
 * Relays bytes between socket pairs on one background thread, which accepts connections, opens a
 * partner socket for each and copies whatever arrives on either side to the other. The list of
 * pairs is shared between that thread and the caller of cut() under a mutex. cut() only shuts
 * sockets down; the thread sees their end on a later round and closes the descriptors.
 */
#pragma once
// A loopback TCP proxy in front of a server that a test can cut: every
// connection it accepts is forwarded to the server's port byte for byte,
// until cut() closes all of them at once, as a network that drops the
// connections under both ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/loopback_socket.h"

namespace clienttest {

class cutting_proxy {
public:
    explicit cutting_proxy(int target) : _target(target)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0 from the zeroed address, so the system picks a free one, which
        // getsockname() then reports for port().
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_listener, 16) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("proxy: no listening socket");
        _port = ntohs(a.sin_port);
        _running = std::thread([this] { run(); });
    }
    ~cutting_proxy()
    {
        _stop = true;
        ::shutdown(_listener, SHUT_RDWR);
        // Joined before the listener is closed, so the thread cannot poll a descriptor number that
        // has been given to another file.
        _running.join();
        ::close(_listener);
        cut();
    }
    cutting_proxy(const cutting_proxy&) = delete;
    cutting_proxy& operator=(const cutting_proxy&) = delete;

    int port() const { return _port; }

    // Closes every connection forwarded so far, on both sides.
    void cut()
    {
        std::lock_guard lock(_mutex);
        // Shutdown without close keeps the descriptor numbers taken while the thread may still be
        // using them.
        for (auto& [client, server] : _pairs) {
            ::shutdown(client, SHUT_RDWR);
            ::shutdown(server, SHUT_RDWR);
        }
    }

private:
    void run()
    {
        std::vector<pollfd> polled;
        char buffer[65536];
        while (!_stop) {
            polled.assign(1, pollfd{_listener, POLLIN, 0});
            {
                // Held only while the list is copied, so cut() does not have to wait out the 50 ms
                // poll.
                std::lock_guard lock(_mutex);
                for (const auto& [client, server] : _pairs) {
                    polled.push_back({client, POLLIN, 0});
                    polled.push_back({server, POLLIN, 0});
                }
            }
            if (::poll(polled.data(), polled.size(), 50) <= 0)
                continue;
            // Runs before the lock below, as accept_one() takes the same non-recursive mutex.
            if (polled[0].revents & POLLIN)
                accept_one();
            std::lock_guard lock(_mutex);
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < _pairs.size(); ++i) {
                auto [client, server] = _pairs[i];
                bool open = true;
                // Pair i was polled at 1 + 2i and 2 + 2i, after the listener at 0. A pair accepted
                // in this round has no entry yet: with one pair polled the size is 3, and the new
                // pair's first index is 3, so it waits for the next round.
                for (const auto& [from, to, at] : {std::tuple{client, server, 1 + 2 * i}, {server, client, 2 + 2 * i}}) {
                    if (!open || at >= polled.size() || !(polled[at].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                    open = n > 0 && trel::testkit::write_all(to, buffer, std::size_t(n));
                }
                if (open) {
                    kept.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            _pairs = std::move(kept);
        }
        std::lock_guard lock(_mutex);
        for (const auto& [client, server] : _pairs) {
            ::close(client);
            ::close(server);
        }
        _pairs.clear();
    }

    void accept_one()
    {
        const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_target));
        // Without a server to reach, the client's connection is closed and the proxy goes on
        // listening.
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        std::lock_guard lock(_mutex);
        _pairs.emplace_back(client, server);
    }

    const int _target;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::mutex _mutex;
    std::vector<std::pair<int, int>> _pairs;
    std::thread _running;
};

} // namespace clienttest
