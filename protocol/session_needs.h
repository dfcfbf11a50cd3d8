#pragma once
// What a session must have before a request may have any effect. The
// command loop checks it centrally, after binding the session and before
// the request's enter, and answers a request whose session falls short
// with ResponseFailed. Requests marked `nothing` make the tests they need
// themselves, or none.

#include <cstdint>

namespace trel {

enum class session_needs : std::uint8_t {
    // No central test.
    nothing,
    // A logged-in session.
    login,
    // A logged-in session connected to a database.
    database,
    // A logged-in session whose user belongs to a group of the server's own
    // database "trel::server".
    admin,
};

// "nothing", "login", "database", "admin".
const char* to_string(session_needs needs);

} // namespace trel
