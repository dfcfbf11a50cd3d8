#include "platform/streamtools/client.h"

#include "platform/streamtools/error_desc.h"
#include "platform/streamtools/sock_init.h"
#include "platform/streamtools/socket_exceptions.h"
#include "platform/streamtools/socket_io.h"

#include <cerrno>

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streamtools {

client_base::client_base() = default;

client_base::client_base(const std::string& host, long port) : host_(host), port_(port) {}

client_base::~client_base() {
    try {
        close();
    } catch (...) {
        // The descriptor is released in any case; a destructor raises nothing.
    }
}

void client_base::throw_on_error(bool on) {
    throw_on_error_ = on;
    apply_flags();
}

void client_base::open(const std::string& host, long port) {
    connected_ = false;
    disconnect();
    if (socket_ >= 0) {
        detail::close_quietly(socket_);
        socket_ = -1;
    }
    sock_init guard;
    host_ = host;
    port_ = port;

    // A failed open releases the socket it made at once.
    detail::fd_guard socket(detail::tcp_socket());
    if (socket.get() < 0)
        throw exception_socket_socket("socket", errno);
    if (!detail::set_linger(socket.get()))
        throw exception_socket_sockopt("sockopt", errno);
    in_addr_t address = detail::resolve_ipv4(host);
    sockaddr_in remote{};
    if (!detail::make_address(remote, address, port))
        throw exception_socket_connect("connect", errno);
    socket_made(socket.get());
    if (int error = detail::connect_to(socket.get(), remote); error != 0) {
        socket_made(-1);
        throw exception_socket_connect("connect", error);
    }

    socket_ = socket.release();
    create_in(socket_);
    create_out(socket_);
    connected_ = true;
}

void client_base::chk() {
    if (!connected_)
        open(host_, port_);
}

void client_base::reopen() { open(host_, port_); }

void client_base::close() {
    if (socket_ < 0)
        return;
    // The streams go first, while the socket is still open: the output stream
    // sends what it holds, and nothing is written to a closed descriptor.
    disconnect();
    int shutdown_error = ::shutdown(socket_, SHUT_WR) == 0 ? 0 : errno;
    int close_error = ::close(socket_) == 0 ? 0 : errno;
    socket_ = -1;
    connected_ = false;
    if (shutdown_error != 0)
        throw exception_socket_shutdown("shutdown", shutdown_error);
    // After an interrupted close the descriptor is released all the same.
    if (close_error != 0 && close_error != EINTR)
        throw exception_socket_close("close", close_error);
}

std::string client_base::socket_error_string(int code) const {
    if (auto description = error_desc::find(code))
        return fmt::format("{} ({}) {}", description->name(), code, description->text());
    return fmt::format("Unknown error code {}", code);
}

} // namespace streamtools
