#pragma once
// What a logged-in session's user may do now, by the catalogue as it stands:
// worked out again whenever the catalogue may have changed, never kept from
// the login or the connect. The command loop checks every request against
// it, so that a user's removed group, removed database rights or dropped
// account take effect at the next request of every open session.

#include <string>

namespace trel {

struct session_rights {
    // The use of the session's database.
    enum class database_use {
        // The session is connected to no database.
        none,
        allowed,
        // The user shares no group with the database any more.
        refused,
        // The catalogue no longer names the database.
        dropped,
    };

    // The user is still defined; when not, the session is ended.
    bool user_defined = false;
    // The user shares a group with the server's own database.
    bool administers = false;
    database_use database = database_use::none;
    // The user's id and the database's name, for the words of a refusal.
    std::string user;
    std::string database_name;
};

} // namespace trel
