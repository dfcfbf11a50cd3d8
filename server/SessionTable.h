#pragma once
// The sessions that connections make. Each is entered in the process-wide
// object list under a fresh random id, by which its client names it,
// and stays there while it may still be taken up again: a session that
// logged in until it has expired with no connection holding it, one that
// never logged in only while a connection holds it (it can never be taken
// up again). A session that logged in expires a stated time after its
// connection let it go (detached_seconds), unless a connection takes it up
// first; it is released at the next use of the table after that.
//
// A peer address holds only so many sessions that never logged in; at the
// limit, the one of them whose connection has waited for its peer the
// longest gives way to a newcomer, once that wait has lasted a moment
// (grace): it is ended, and its connection tells its peer so and closes.
// So connections that never log in cannot pile sessions up, nor keep a
// prompt login out, whether they idle, trickle, or hold a request half
// sent. A session whose request is being run does not count and never gives
// way; nor does one whose connection waited less than the grace, so that
// many clients of one host can log in at once: with none to give way, the
// newcomer is let in.
//
// A connection holds the session it made or named from acquire (or create)
// until release, and a session is deleted only when nothing holds it, so a
// side connection using a session never finds it gone under its feet.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "rfx/objects/obj_id.h"

namespace trel {

class DBConnection;
class DBSession;

class SessionTable {
public:
    static constexpr std::size_t default_limit_without_login = 32;
    // How long a session that logged in may be taken up again once its
    // connection let it go.
    static constexpr std::uint32_t default_detached_seconds = 60;

    static constexpr std::chrono::milliseconds default_grace{1000};

    explicit SessionTable(std::size_t limit_without_login = default_limit_without_login,
                          std::uint32_t detached_seconds = default_detached_seconds,
                          std::chrono::milliseconds grace = default_grace);
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;
    // Deletes every session left; their databases must still be open.
    ~SessionTable();

    // A new session for a connection without one: entered under a fresh id,
    // initialised from the connection and bound to it; the connection holds
    // it. When the connection's peer holds the limit of sessions that never
    // logged in, the one of them waiting the longest gives way first (see
    // above).
    DBSession& create(const DBConnection& connection);
    // The session under the id, held for the caller; null when there is none.
    DBSession* acquire(const obj_id& id);
    // The connection is done with a session it holds: the session's binding
    // to it ends (when it still has it), the hold ends, and a session nobody
    // holds any more is deleted when it never logged in or has expired.
    void release(DBSession& session, const DBConnection& connection);

    std::size_t size() const;
    // How many sessions gave way to newcomers so far.
    std::size_t given_way() const;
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
    // Deletes the sessions let go whose time to be taken up again has
    // passed; the lock is held.
    void sweep();
    // Ends the session and makes its connection give way; false, with
    // nothing changed, when the connection may not give way (any more).
    // The lock is held.
    bool give_way(DBSession& session);
    DBSession& create_locked(const DBConnection& connection);
    void release_locked(DBSession& session, const DBConnection& connection);
    // Gives memory back to the system once many sessions were released; the
    // lock is not held.
    void give_back_memory();

    std::size_t _limit_without_login;
    std::uint32_t _detached_seconds;
    std::chrono::milliseconds _grace;
    mutable std::mutex _mutex;
    table _sessions;
    std::unordered_map<const DBSession*, obj_id> _ids;
    // Sessions not seen logged in yet: few, so a newcomer's count of its
    // peer's is cheap however many sessions are kept for their clients.
    std::unordered_set<DBSession*> _unproven;
    // Sessions let go by their connection, with the second from which they
    // may have expired, in the order they were let go.
    std::deque<std::pair<std::int64_t, obj_id>> _detached;
    std::size_t _given_way = 0;
    std::size_t _released_since_trim = 0;
};

} // namespace trel
