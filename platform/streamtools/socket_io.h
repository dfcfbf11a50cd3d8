#pragma once
// System-call helpers shared by the socket library: descriptors opened
// close-on-exec, complete writes, reads and connects that survive signals,
// and a thread-safe host lookup.

#include <cstddef>
#include <string>

#include <netinet/in.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace streamtools::detail {

// Linger time set on every socket (SO_LINGER on, 10 seconds).
inline constexpr int linger_seconds = 10;

// A new IPv4 TCP socket, close-on-exec; -1 with errno on failure.
int tcp_socket();

// Turns SO_LINGER on with linger_seconds; false with errno on failure.
bool set_linger(int socket);

// Closes a descriptor and keeps the caller's errno.
void close_quietly(int fd);

// The first IPv4 address of host, in network byte order. Throws
// exception_socket_gethostbyname with the resolver's code when the lookup
// fails, and exception_socket_inet_ntoa (-1) when it yields no IPv4 address.
in_addr_t resolve_ipv4(const std::string& host);

// Fills an IPv4 socket address; false (errno EINVAL) for a port outside 0..65535.
bool make_address(sockaddr_in& out, in_addr_t address, long port);

// Writes every byte of the vector, retrying interrupted calls and continuing
// after short writes. Sockets are written without raising SIGPIPE; other
// descriptors are written with writev. Returns the number of bytes written;
// when that is less than asked, `error` holds the errno of the failed call.
std::size_t write_all(int fd, iovec* iov, int count, int& error);

// One receive of at most `size` bytes; retries interrupted calls. Returns the
// byte count, 0 at end of file, or -1 with `error` set.
ssize_t receive(int fd, void* data, std::size_t size, int& error);

// Connects, waiting for the outcome when a signal interrupts the call.
// Returns 0, or an errno value.
int connect_to(int socket, const sockaddr_in& address);

// Owns a descriptor until released; closes it when the scope is left early.
class fd_guard {
public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0)
            close_quietly(fd_);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

} // namespace streamtools::detail
