#pragma once
// The exceptions of the socket library: one class per kind of failed call, each
// with the text "error in <call>: <NAME> (<code>)" built when it is made.

#include "error/exception.h"

#include <string>

namespace streamtools {

// Root of the library's exceptions; its own text stays empty.
class exception_streamtools_base : public trel::exception {
public:
    exception_streamtools_base() = default;
};

class exception_socket_error : public exception_streamtools_base {
public:
    // The message is sockerr2str(call, code).
    exception_socket_error(const char* call, int code);

    const char* what() const noexcept override { return message_.c_str(); }

protected:
    explicit exception_socket_error(std::string message) : message_(std::move(message)) {}

private:
    std::string message_;
};

#define STREAMTOOLS_SOCKET_EXCEPTION(name)                                                          \
    class name : public exception_socket_error {                                                    \
    public:                                                                                         \
        using exception_socket_error::exception_socket_error;                                       \
    }

STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_socket);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_sockopt);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_inet_ntoa);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_inet_ntop);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_bind);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_listen);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_accept);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_connect);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_shutdown);
STREAMTOOLS_SOCKET_EXCEPTION(exception_socket_close);

#undef STREAMTOOLS_SOCKET_EXCEPTION

// A failed host lookup. Its code is the resolver's (h_errno), not an error
// number, so the message names it with the resolver's own names:
// "error in gethostbyname: HOST_NOT_FOUND (1)".
class exception_socket_gethostbyname : public exception_socket_error {
public:
    exception_socket_gethostbyname(const char* call, int code);
};

} // namespace streamtools
