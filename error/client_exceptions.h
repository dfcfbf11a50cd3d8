#pragma once
// The exceptions the client library raises. They belong to the wire-capable
// branch but never travel: they are not reflected and clone() gives null, so
// a failure reply built from one carries no exception.

#include <string>

#include "error/exception_odb_base.h"

namespace trel {

class exception_client_base : public exception_odb_base {
public:
    exception_client_base() = default;
    ~exception_client_base() override;

    // Client exceptions are not sent.
    exception_odb_base* clone() const override { return nullptr; }
};

// A client exception without members; what() is empty.
#define TREL_PLAIN_CLIENT_EXCEPTION(name)             \
    class name final : public exception_client_base { \
    public:                                           \
        name() = default;                             \
        ~name() override;                             \
    }

// A query's sequence expression met an item type that is not primitive.
TREL_PLAIN_CLIENT_EXCEPTION(exception_type_not_primitive);
// A query's sequence expression consumed an object that is not a sequence.
TREL_PLAIN_CLIENT_EXCEPTION(exception_object_not_sequence);
// The container given for results is not a sequence that can be filled.
TREL_PLAIN_CLIENT_EXCEPTION(exception_object_not_acceptable_sequence);

#undef TREL_PLAIN_CLIENT_EXCEPTION

// A client exception that says what was refused; default-constructed its
// what() is empty.
#define TREL_TEXT_CLIENT_EXCEPTION(name)                                     \
    class name final : public exception_client_base {                        \
    public:                                                                  \
        name() = default;                                                    \
        explicit name(const std::string& text) : _text(text) {}              \
        ~name() override;                                                    \
        const char* what() const noexcept override { return _text.c_str(); } \
                                                                             \
    private:                                                                 \
        std::string _text;                                                   \
    }

// The handshake's login was refused; login_refused() says so for a user.
TREL_TEXT_CLIENT_EXCEPTION(exception_auth_fail);
// The handshake's database connection, peer exchange or a list update was refused.
TREL_TEXT_CLIENT_EXCEPTION(exception_connect_fail);
// The handshake's session creation was refused.
TREL_TEXT_CLIENT_EXCEPTION(exception_session_fail);

#undef TREL_TEXT_CLIENT_EXCEPTION

// "Login refused for user '<user>': wrong password or unknown user" (the
// server does not tell the two apart).
exception_auth_fail login_refused(const std::string& user);

// Stored serializers of a reply that cannot be reconnected to the client's
// classes; the text holds the reconnection reports.
class exception_serializer_reconnect final : public exception_client_base {
public:
    exception_serializer_reconnect() = default;
    explicit exception_serializer_reconnect(const std::string& text);
    ~exception_serializer_reconnect() override;

    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

} // namespace trel
