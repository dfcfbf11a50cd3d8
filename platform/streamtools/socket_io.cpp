/*
 * Wraps the system calls that open, connect, read and write IPv4 TCP sockets. resolve_ipv4 yields
 * an address, make_address joins it with a port, and connect_to takes the result; write_all and
 * receive then move the bytes. Interrupted transfers are retried and an interrupted connect is
 * waited out. Lookup failures are thrown, while the other failures come back through errno, an
 * error reference or the return value.
 */
#include "platform/streamtools/socket_io.h"

#include "platform/streamtools/socket_exceptions.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streamtools::detail {

int tcp_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

bool set_linger(int socket) {
    linger value{};
    value.l_onoff = 1;
    value.l_linger = linger_seconds;
    return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0;
}

void close_quietly(int fd) {
    // close may overwrite errno, which a caller on a failure path may still have to report.
    int saved = errno;
    ::close(fd);
    errno = saved;
}

in_addr_t resolve_ipv4(const std::string& host) {
    // Dotted text names its address already (the lookup would answer the same
    // without asking anyone); it skips the resolver and its shared state.
    in_addr numeric{};
    if (::inet_aton(host.c_str(), &numeric) != 0)
        return numeric.s_addr;

    // gethostbyname keeps its result in static storage; the re-entrant form
    // lets any number of threads open connections at once.
    std::vector<char> scratch(1024);
    hostent entry{};
    hostent* result = nullptr;
    int resolver_error = 0;
    for (;;) {
        int rc = ::gethostbyname_r(host.c_str(), &entry, scratch.data(), scratch.size(), &result,
                                   &resolver_error);
        // ERANGE means the scratch area was too small. It grows from 1,024 by fours up to
        // 1,048,576 bytes; ERANGE at that size ends the loop with no result.
        if (rc == ERANGE && scratch.size() < (std::size_t{1} << 20)) {
            scratch.resize(scratch.size() * 4);
            continue;
        }
        break;
    }
    // The result pointer decides, not rc: a name that is not found can come back with rc 0 and a
    // null result.
    if (!result)
        throw exception_socket_gethostbyname("gethostbyname", resolver_error);
    if (result->h_addrtype != AF_INET || result->h_length != sizeof(in_addr) ||
        !result->h_addr_list || !result->h_addr_list[0])
        throw exception_socket_inet_ntoa("inet_ntoa", -1);
    in_addr address{};
    std::copy_n(result->h_addr_list[0], sizeof address, reinterpret_cast<char*>(&address));
    return address.s_addr;
}

bool make_address(sockaddr_in& out, in_addr_t address, long port) {
    // The range is checked before the cast below, which would turn 65536 into port 0 and -1 into
    // 65535.
    if (port < 0 || port > 65535) {
        errno = EINVAL;
        return false;
    }
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = address;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

std::size_t write_all(int fd, iovec* iov, int count, int& error) {
    std::size_t total = 0;
    bool socket = true;
    while (count > 0) {
        // Skipping empty parts first means a later return of 0 can only mean no progress.
        if (iov->iov_len == 0) {
            ++iov;
            --count;
            continue;
        }
        ssize_t n;
        if (socket) {
            msghdr message{};
            message.msg_iov = iov;
            message.msg_iovlen = static_cast<std::size_t>(count);
            n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            // Nothing was written in this case, so the same parts are tried again with writev,
            // which stays in use for the rest of the call.
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            n = ::writev(fd, iov, count);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return total;
        }
        if (n == 0) { // nothing accepted for a non-empty request: give up rather than spin
            error = EIO;
            return total;
        }
        total += static_cast<std::size_t>(n);
        auto left = static_cast<std::size_t>(n);
        // Advances the caller's array past what went out. With parts of 10 and 20 bytes and n =
        // 15, the first part is dropped and the second starts 5 bytes in with 15 left. Testing
        // left first avoids reading beyond the last part.
        while (left > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (left > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return total;
}

ssize_t receive(int fd, void* data, std::size_t size, int& error) {
    for (;;) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == ENOTSOCK)
            n = ::read(fd, data, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        error = errno;
        return -1;
    }
}

int connect_to(int socket, const sockaddr_in& address) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    if (errno != EINTR)
        return errno;
    // The connection attempt goes on after an interrupted connect; wait for its outcome.
    for (;;) {
        pollfd p{socket, POLLOUT, 0};
        int n = ::poll(&p, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Writability only says that the attempt has ended; SO_ERROR holds its outcome, 0 or an
        // errno value.
        int result = 0;
        socklen_t length = sizeof result;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
            return errno;
        return result;
    }
}

} // namespace streamtools::detail
