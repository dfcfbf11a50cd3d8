#include "server/SessionTable.h"

#include <malloc.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "error/server_exceptions.h"
#include "rfx/objects/object_list.h"
#include "server/DBConnection.h"
#include "server/session_clock.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

// A session's id is what a client names it by: drawn from the system's
// random source, so that no id can be guessed from one seen before.
obj_id random_id()
{
    for (;;) {
        std::uint64_t value = 0;
        const ssize_t n = ::getrandom(&value, sizeof value, 0);
        if (n == ssize_t(sizeof value)) {
            if (value != 0)
                return obj_id(value);
            continue;
        }
        if (n < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "getrandom");
    }
}

} // namespace

SessionTable::SessionTable(std::size_t limit_without_login, std::uint32_t detached_seconds,
                           std::chrono::milliseconds grace)
    : _limit_without_login(limit_without_login), _detached_seconds(detached_seconds), _grace(grace)
{
}

SessionTable::~SessionTable() { clear(); }

void SessionTable::clear()
{
    std::lock_guard l(_mutex);
    for (auto it = _sessions.begin(); it != _sessions.end();)
        it = erase(it);
    _detached.clear();
}

bool SessionTable::disposable(DBSession& session) { return !session.authenticated() || session.check_expiration(); }

void SessionTable::sweep()
{
    const std::int64_t now = session_clock::now();
    while (!_detached.empty() && _detached.front().first < now) {
        const obj_id id = _detached.front().second;
        _detached.pop_front();
        // Taken up again since, or released already: nothing to do.
        const auto it = _sessions.find(id);
        if (it == _sessions.end() || it->second.holds > 0 || !disposable(*it->second.session))
            continue;
        erase(it);
    }
}

void SessionTable::give_back_memory()
{
    // Many sessions freed leave their memory with the allocator, in the
    // arenas of the threads that made them: given back, so that a server's
    // size follows the sessions it keeps.
    bool trim = false;
    {
        std::lock_guard l(_mutex);
        if (_released_since_trim >= 64) {
            _released_since_trim = 0;
            trim = true;
        }
    }
    if (trim)
        ::malloc_trim(0);
}

DBSession& SessionTable::create(const DBConnection& connection)
{
    DBSession& made = create_locked(connection);
    give_back_memory();
    return made;
}

DBSession& SessionTable::create_locked(const DBConnection& connection)
{
    std::lock_guard l(_mutex);
    sweep();
    // The peer's sessions that have not logged in; at the limit, the one
    // whose connection has waited for its peer the longest gives way, so
    // that a newcomer that logs in at once always gets in, whatever the
    // others hold. One whose request is being run does not count; one that
    // waited less than the grace counts but does not give way, as the
    // clients of one host may log in many at once.
    std::size_t without_login = 0;
    std::vector<std::pair<std::chrono::steady_clock::time_point, DBSession*>> may_give_way;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = _unproven.begin(); it != _unproven.end();) {
        DBSession& s = **it;
        if (s.authenticated()) {
            it = _unproven.erase(it);
            continue;
        }
        ++it;
        if (s.peer_address() != connection.address() || s.check_expiration())
            continue;
        const DBConnection* holder = s.connection();
        std::chrono::steady_clock::time_point since{};
        if (holder) {
            const DBConnection::standing where = holder->where();
            if (where != DBConnection::standing::between && where != DBConnection::standing::receiving)
                continue;
            since = holder->waiting_since();
        }
        ++without_login;
        if (now - since >= _grace)
            may_give_way.emplace_back(since, &s);
    }
    if (without_login >= _limit_without_login) {
        std::stable_sort(may_give_way.begin(), may_give_way.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [since, s] : may_give_way)
            if (give_way(*s))
                break;
    }

    auto session = std::make_unique<DBSession>();
    session->init(&connection);
    session->detached_timeout(_detached_seconds);
    const obj_ref object(DBSession::kmv_class, session.get());
    obj_id id;
    for (int tries = 0;; ++tries) {
        if (tries == 64)
            throw std::runtime_error("No free session id");
        id = random_id();
        // An id already taken keeps its record: draw again.
        const obj_info* entered = object_list::instance().mkmeta(object, id);
        if (entered && entered->object == object && entered->id == id)
            break;
    }
    session->connection_opened(&connection);
    DBSession& made = *session;
    _ids.emplace(&made, id);
    _unproven.insert(&made);
    _sessions.emplace(id, entry{std::move(session), 1});
    return made;
}

bool SessionTable::give_way(DBSession& session)
{
    // Its connection says why and closes; the session, ended, no longer
    // counts, and goes once the connection lets it go. A connection whose
    // request started to run meanwhile stays.
    const DBConnection* holder = session.connection();
    if (holder && !holder->give_way(DBConnection::give_way_reason::address_limit))
        return false;
    session.end();
    ++_given_way;
    return true;
}

std::size_t SessionTable::given_way() const
{
    std::lock_guard l(_mutex);
    return _given_way;
}

DBSession* SessionTable::acquire(const obj_id& id)
{
    std::lock_guard l(_mutex);
    sweep();
    const auto it = _sessions.find(id);
    if (it == _sessions.end())
        return nullptr;
    ++it->second.holds;
    return it->second.session.get();
}

void SessionTable::release(DBSession& session, const DBConnection& connection)
{
    release_locked(session, connection);
    give_back_memory();
}

void SessionTable::release_locked(DBSession& session, const DBConnection& connection)
{
    std::lock_guard l(_mutex);
    const bool was_bound = session.connection() == &connection;
    session.connection_closed(&connection);
    const auto id = _ids.find(&session);
    if (id == _ids.end())
        return;
    const obj_id key = id->second;
    const auto it = _sessions.find(key);
    if (it->second.holds > 0)
        --it->second.holds;
    if (it->second.holds == 0 && disposable(session))
        erase(it);
    else if (was_bound)
        _detached.emplace_back(session_clock::now() + std::int64_t(_detached_seconds), key);
    sweep();
}

std::size_t SessionTable::size() const
{
    std::lock_guard l(_mutex);
    return _sessions.size();
}

SessionTable::table::iterator SessionTable::erase(table::iterator it)
{
    DBSession* s = it->second.session.get();
    object_list::instance().remove(obj_ref(DBSession::kmv_class, s));
    _ids.erase(s);
    _unproven.erase(s);
    ++_released_since_trim;
    return _sessions.erase(it);
}

} // namespace trel
