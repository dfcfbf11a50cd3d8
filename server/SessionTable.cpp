#include "server/SessionTable.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "error/server_exceptions.h"
#include "rfx/objects/object_list.h"
#include "server/DBConnection.h"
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

SessionTable::SessionTable(std::size_t limit_without_login) : _limit_without_login(limit_without_login) {}

SessionTable::~SessionTable() { clear(); }

void SessionTable::clear()
{
    std::lock_guard l(_mutex);
    for (auto it = _sessions.begin(); it != _sessions.end();)
        it = erase(it);
}

bool SessionTable::disposable(DBSession& session) { return !session.authenticated() || session.check_expiration(); }

DBSession& SessionTable::create(const DBConnection& connection)
{
    std::lock_guard l(_mutex);
    std::size_t without_login = 0;
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        DBSession& s = *it->second.session;
        if (it->second.holds == 0 && disposable(s)) {
            it = erase(it);
            continue;
        }
        if (s.peer_address() == connection.address() && !s.authenticated())
            ++without_login;
        ++it;
    }
    if (without_login >= _limit_without_login)
        throw exception_session_already_in_use();

    auto session = std::make_unique<DBSession>();
    session->init(&connection);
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
    _sessions.emplace(id, entry{std::move(session), 1});
    return made;
}

DBSession* SessionTable::acquire(const obj_id& id)
{
    std::lock_guard l(_mutex);
    const auto it = _sessions.find(id);
    if (it == _sessions.end())
        return nullptr;
    ++it->second.holds;
    return it->second.session.get();
}

void SessionTable::release(DBSession& session, const DBConnection& connection)
{
    std::lock_guard l(_mutex);
    session.connection_closed(&connection);
    const auto id = _ids.find(&session);
    if (id == _ids.end())
        return;
    const auto it = _sessions.find(id->second);
    if (it->second.holds > 0)
        --it->second.holds;
    if (it->second.holds == 0 && disposable(session))
        erase(it);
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
    return _sessions.erase(it);
}

} // namespace trel
