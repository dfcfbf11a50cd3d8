#include "platform/streamtools/server.h"

#include "platform/streamtools/sock_init.h"
#include "platform/streamtools/socket_exceptions.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streamtools {

namespace {

constexpr unsigned running = 1;   // run() is inside its loop
constexpr unsigned closing = 2;   // close() has shut the listening socket down

// Connections wait in this queue while the accept loop is held (a server at
// its connection cap waits for connections to end). Once the queue is full
// the kernel drops a newcomer's SYN, and its retries (1, 2, 4, 8, 16 s) can
// keep a login out for half a minute behind others' renewed connections.
// The kernel bounds the queue by net.core.somaxconn.
constexpr int backlog = SOMAXCONN;
constexpr auto resource_pause = std::chrono::milliseconds(10);

// Failures of accept that concern one pending connection, or a signal: the
// next accept can succeed. Linux also reports network errors already pending
// on the new connection this way.
bool retry_at_once(int error) {
    switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// Out of descriptors or memory: the pending connection waits in the backlog
// until something is released.
bool retry_after_pause(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

server_base::server_base() = default;

server_base::server_base(const std::string& host, long port) : port_(port) { open(host, port); }

server_base::server_base(long port) : port_(port) { open(port); }

server_base::~server_base() {
    for (int fd : {socket_.exchange(-1), handed_over_.exchange(-1)})
        if (fd >= 0)
            detail::close_quietly(fd);
}

void server_base::open(const std::string& host, long port) {
    sock_init guard;
    int previous = socket_.exchange(-1);
    if (previous >= 0)
        detail::close_quietly(previous);

    detail::fd_guard listening(detail::tcp_socket());
    if (listening.get() < 0)
        throw exception_socket_socket("socket", errno);
    if (!detail::set_linger(listening.get()))
        throw exception_socket_sockopt("sockopt", errno);
    // A server restarted on its port must not wait for the connections of
    // its previous run to leave TIME_WAIT; two listeners on one port are
    // still refused.
    const int reuse = 1;
    if (::setsockopt(listening.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        throw exception_socket_sockopt("sockopt", errno);
    in_addr_t address = detail::resolve_ipv4(host);
    sockaddr_in local{};
    if (!detail::make_address(local, address, port) ||
        ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw exception_socket_bind("bind", errno);
    if (::listen(listening.get(), backlog) != 0)
        throw exception_socket_listen("listen", errno);
    socket_.store(listening.release());
}

void server_base::open(long port) { open("0.0.0.0", port); }

void server_base::run() {
    unsigned state = state_.load();
    do {
        if (state & (running | closing))
            return;
    } while (!state_.compare_exchange_weak(state, state | running));
    struct leave_guard {
        server_base* self;
        ~leave_guard() { self->leave_run(); }
    } leave{this};

    const int listening = socket_.load();
    while (!stop_.load()) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int accepted = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        int error = errno;
        if (stop_.load()) {
            if (accepted >= 0)
                detail::close_quietly(accepted);
            return;
        }
        if (accepted < 0) {
            if (retry_at_once(error))
                continue;
            if (retry_after_pause(error)) {
                std::this_thread::sleep_for(resource_pause);
                continue;
            }
            throw exception_socket_accept("accept", error);
        }
        // A failure to set up one connection must not stop the server.
        char text[256];
        if (!detail::set_linger(accepted) || !::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) {
            detail::close_quietly(accepted);
            continue;
        }
        dispatch(accepted, peer.sin_addr.s_addr, ntohs(peer.sin_port));
    }
}

void server_base::leave_run() {
    unsigned before = state_.fetch_and(~running);
    if (before & closing) {
        int fd = handed_over_.exchange(-1);
        if (fd >= 0)
            detail::close_quietly(fd);
    }
}

void server_base::close() {
    stop_.store(true);
    int fd = socket_.exchange(-1);
    if (fd < 0)
        throw exception_socket_close("close", EBADF);
    // Closing alone does not wake a thread blocked in accept; shutting the
    // socket down does (accept then fails with EINVAL).
    ::shutdown(fd, SHUT_RDWR);
    handed_over_.store(fd);
    unsigned before = state_.fetch_or(closing);
    if (before & running)
        return; // run() closes it once it has left accept
    // run() is not inside its loop and can no longer enter it.
    fd = handed_over_.exchange(-1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw exception_socket_close("close", errno);
}

void thread_multi::dispatch(connection_base* connection) {
    std::thread(thread_multi_run, connection).detach();
}

void* thread_multi_run(void* connection) {
    auto* c = static_cast<connection_base*>(connection);
    c->serving_thread_.store(std::this_thread::get_id());
    c->run();
    delete c;
    return nullptr;
}

} // namespace streamtools
