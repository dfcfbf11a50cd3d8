#pragma once
// Failures the client library itself finds: a connection the server closed,
// a request the server refused without saying why, a reply the request does
// not expect, and backup files that cannot be restored whole. Like every
// client exception they never travel.

#include <cstdint>
#include <string>
#include <utility>

#include "error/client_exceptions.h"

namespace trel {

// A client exception whose text is given when it is raised.
class exception_client_text : public exception_client_base {
public:
    explicit exception_client_text(std::string text) : _text(std::move(text)) {}
    ~exception_client_text() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// The connection cannot carry a request: the server closed or reset it, or
// it holds bytes no request asked for. Raised before any byte of the request
// went out, so the request may be sent again on a new connection.
class exception_connection_closed final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_connection_closed() override;
};

// The server answered a request with a plain refusal (a check failed), or
// with a failure whose exception does not travel.
// what(): "Request refused by the server: " and the request's class id.
class exception_request_refused final : public exception_client_text {
public:
    explicit exception_request_refused(const std::string& request);
    ~exception_request_refused() override;
};

// The server answered with a reply of a class the request does not expect.
class exception_unexpected_reply final : public exception_client_text {
public:
    exception_unexpected_reply(const std::string& reply, const std::string& request);
    ~exception_unexpected_reply() override;
};

// The connection to the server is gone: the server stopped, restarted or
// closed it while a request was under way, or no longer knows the session.
// what(): "The connection to HOST:PORT was lost (" and why ")."
class exception_connection_lost final : public exception_client_text {
public:
    exception_connection_lost(const std::string& host, long port, const std::string& why);
    ~exception_connection_lost() override;
};

// The request under way was given up on the caller's behalf: the connection
// was closed before the server answered (odb::abort_operation).
// what(): "Interrupted: the connection to HOST:PORT was closed before the
// server answered."
class exception_request_interrupted final : public exception_client_text {
public:
    exception_request_interrupted(const std::string& host, long port);
    ~exception_request_interrupted() override;
};

// A backup whose header or objects cannot be restored: a count or size
// larger than the file holds, a class description that fails its checks, a
// header of another form.
class exception_backup_invalid final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_backup_invalid() override;
};

// A backup file that could not be written, forced or put in place; the
// file that was there before stays.
class exception_backup_write_failed final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_backup_write_failed() override;
};

// A backup that ends inside an object. The complete objects before the cut
// were restored.
class exception_backup_truncated final : public exception_client_text {
public:
    explicit exception_backup_truncated(std::uint64_t restored);
    ~exception_backup_truncated() override;
    std::uint64_t restored() const { return _restored; }

private:
    std::uint64_t _restored;
};

} // namespace trel
