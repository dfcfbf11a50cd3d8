#pragma once
// The sessions that connections make. Each is entered in the process-wide
// object list under a fresh random id, by which its client names it,
// and stays there while it may still be taken up again: a session that
// logged in until it has expired with no connection holding it, one that
// never logged in only while a connection holds it (it can never be taken
// up again). A peer address holds only so many sessions that never logged
// in, so that connections which never log in cannot pile sessions up.
//
// A connection holds the session it made or named from acquire (or create)
// until release, and a session is deleted only when nothing holds it, so a
// side connection using a session never finds it gone under its feet.

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "rfx/objects/obj_id.h"

namespace trel {

class DBConnection;
class DBSession;

class SessionTable {
public:
    static constexpr std::size_t default_limit_without_login = 32;

    explicit SessionTable(std::size_t limit_without_login = default_limit_without_login);
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;
    // Deletes every session left; their databases must still be open.
    ~SessionTable();

    // A new session for a connection without one: entered under a fresh id,
    // initialised from the connection and bound to it; the connection holds
    // it. Sessions nobody holds that have expired are released first. Throws
    // exception_session_already_in_use when the connection's peer already
    // holds the limit of sessions that never logged in.
    DBSession& create(const DBConnection& connection);
    // The session under the id, held for the caller; null when there is none.
    DBSession* acquire(const obj_id& id);
    // The connection is done with a session it holds: the session's binding
    // to it ends (when it still has it), the hold ends, and a session nobody
    // holds any more is deleted when it never logged in or has expired.
    void release(DBSession& session, const DBConnection& connection);

    std::size_t size() const;
    // Deletes every session, held or not: the server's tidy-up, once no
    // connection is left. Their databases must still be open.
    void clear();

private:
    struct entry {
        std::unique_ptr<DBSession> session;
        std::size_t holds = 0;
    };
    using table = std::unordered_map<obj_id, entry, obj_id::hash_t>;

    // Withdraws the session from the object list and deletes it.
    table::iterator erase(table::iterator it);
    static bool disposable(DBSession& session);

    std::size_t _limit_without_login;
    mutable std::mutex _mutex;
    table _sessions;
    std::unordered_map<const DBSession*, obj_id> _ids;
};

} // namespace trel
