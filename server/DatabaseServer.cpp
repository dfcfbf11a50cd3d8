#include "server/DatabaseServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "platform/streamtools/socket_io.h"
#include "server/DatabaseServer_catalogue.h"

namespace trel {

DatabaseServer::DatabaseServer(const std::string& host, long port, const connection_limits& limits)
    : streamtools::server<DBConnection, streamtools::thread_multi>(host, port), _limits(limits),
      _login_refusals(limits.refused_login_spacing, limits.refused_login_longest_wait),
      _sessions(limits.sessions_without_login, limits.detached_session_seconds, limits.sessions_without_login_grace)
{
    DBConnection::static_init();
}

DatabaseServer::~DatabaseServer()
{
    std::unique_lock lock(_connections_mutex);
    if (!_stopping) {
        try {
            stop_serving(lock, _catalogue != nullptr);
        } catch (const std::exception&) {
            // The listening socket is released by the socket library's part.
        }
    }
    _connections_cv.wait(lock, [this] { return _serving.empty(); });
    // A server left without its tidy-up still releases its databases, after
    // the sessions that use them.
    if (_catalogue && !_catalogue->tidied) {
        _sessions.clear();
        std::lock_guard server(_server_mutex);
        tidy_databases();
    }
}

void DatabaseServer::dispatch(int socket, unsigned address, long port)
{
    // Past the cap, a connection that has not logged in gives way to the
    // newcomer: the one that has waited for its peer the longest, idle,
    // slow or with a request half received (never one whose request is
    // being run): a login that completes promptly always gets through,
    // however many connections others hold without logging in. With none to give way, the newcomer is told so and closed;
    // the connections being served go on. The cap keeps the server inside
    // its descriptor limit, where a refusal can still be written: while the
    // connections that gave way end, a few more are let in, no more.
    const std::size_t cap = _limits.connection_cap();
    const std::size_t most = cap + std::max<std::size_t>(8, cap / 8);
    bool full = false;
    bool first_refusal = false;
    bool first_give_way = false;
    {
        std::unique_lock lock(_connections_mutex);
        if (!_stopping && _serving.size() >= most) {
            // Those that gave way are still ending: the newcomer waits for
            // them a moment, which also holds back whoever opens connections
            // faster than they end.
            _connections_cv.wait_for(lock, reply_grace, [&] { return _stopping || _serving.size() < most; });
        }
        full = !_stopping && _serving.size() >= cap;
        if (full && _serving.size() < most) {
            // Connections without a login whose request is being run cannot
            // give way now, but will in a moment (or log in): the newcomer
            // waits a little for that rather than being refused.
            const auto until = std::chrono::steady_clock::now() + reply_grace;
            bool gave = false;
            while (!(gave = giving_way() != nullptr)) {
                if (_stopping || !answering_without_login() || std::chrono::steady_clock::now() >= until)
                    break;
                _connections_cv.wait_for(lock, std::chrono::milliseconds(5));
            }
            if (gave) {
                ++_given_way;
                full = false;
                first_give_way = !_giving_way;
                _giving_way = true;
            }
        } else if (!full) {
            _giving_way = false;
        }
        first_refusal = full && !_refusing;
        _refusing = full;
    }
    if (first_give_way && Log::warning.active())
        Log::warning(LogEntry(fmt::format("At the cap of {} connections: connections that have not logged in give "
                                          "way to newcomers",
                                          cap)));
    if (full) {
        if (first_refusal && Log::warning.active())
            Log::warning(LogEntry(fmt::format("Connection refused: {} connections served already", cap)));
        DBConnection::refuse(socket, exception_server_full(fmt::format(
                                         "The server is full: it serves as many connections as it may ({}), and "
                                         "none can give way; try again later",
                                         cap)));
        return;
    }
    std::unique_ptr<DBConnection> connection;
    try {
        connection = std::make_unique<DBConnection>();
    } catch (const std::exception& e) {
        streamtools::detail::close_quietly(socket);
        if (Log::error.active())
            Log::error(LogEntry(fmt::format("Connection not served: {}", e.what())));
        return;
    }
    // From here the connection owns the socket and closes it when it goes.
    connection->init(*this, socket, address, port);
    connection->accepted(socket);
    {
        std::lock_guard lock(_connections_mutex);
        // Accepted after the stop began: the stop would not see it.
        if (_stopping)
            return;
        _connections.insert(connection.get());
        _serving.insert(connection.get());
    }
    try {
        streamtools::thread_multi().dispatch(connection.get());
        connection.release();
    } catch (const std::exception& e) {
        connection_closed(connection.get());
        if (Log::error.active())
            Log::error(LogEntry(fmt::format("Connection not served: {}", e.what())));
    }
}

void DatabaseServer::connection_opened(const DBConnection* connection)
{
    std::lock_guard lock(_connections_mutex);
    _serving.insert(connection);
    if (_stopping)
        connection->shutdown();
    else
        _connections.insert(connection);
    _connections_cv.notify_all();
}

void DatabaseServer::connection_closed(const DBConnection* connection)
{
    std::lock_guard lock(_connections_mutex);
    _connections.erase(connection);
    _serving.erase(connection);
    _connections_cv.notify_all();
}

const DBConnection* DatabaseServer::giving_way() const
{
    // The connection that has waited for its peer the longest since it was
    // accepted, since the first byte of the request it is receiving, or
    // since its last answer (DBConnection::waiting_since): a prompt login
    // waits for its peer only as long as a round trip takes, whoever else
    // holds places. One whose request starts to run meanwhile is passed
    // over; one whose peer turns out to be speaking between requests is
    // taken as arriving from now, so it goes last.
    using waiting = std::pair<std::chrono::steady_clock::time_point, const DBConnection*>;
    std::vector<waiting> candidates;
    for (const DBConnection* c : _connections) {
        const DBConnection::standing where = c->where();
        if (!c->logged_in() && (where == DBConnection::standing::between || where == DBConnection::standing::receiving))
            candidates.emplace_back(c->waiting_since(), c);
    }
    // The longest waiting first, taken one at a time: the first usually goes.
    const auto later = [](const waiting& a, const waiting& b) { return b.first < a.first; };
    std::vector<const DBConnection*> speaking;
    std::make_heap(candidates.begin(), candidates.end(), later);
    while (!candidates.empty()) {
        std::pop_heap(candidates.begin(), candidates.end(), later);
        const DBConnection* c = candidates.back().second;
        candidates.pop_back();
        if (c->give_way(DBConnection::give_way_reason::connection_cap))
            return c;
        if (c->where() == DBConnection::standing::receiving)
            speaking.push_back(c);
    }
    for (const DBConnection* c : speaking)
        if (c->give_way(DBConnection::give_way_reason::connection_cap))
            return c;
    return nullptr;
}

bool DatabaseServer::answering_without_login() const
{
    return std::any_of(_connections.begin(), _connections.end(), [](const DBConnection* c) {
        return !c->logged_in() && c->where() == DBConnection::standing::running;
    });
}

std::size_t DatabaseServer::connections_given_way() const
{
    std::lock_guard lock(_connections_mutex);
    return _given_way;
}

std::size_t DatabaseServer::connection_count() const
{
    std::lock_guard lock(_connections_mutex);
    return _connections.size();
}

void DatabaseServer::objects_changed()
{
    if (Log::info.active())
        Log::info(LogEntry("DatabaseServer|Server objects changed"));
    // No server mutex here: the store calls this on a committing thread
    // before its transaction is finished, and a holder of the mutex may be
    // waiting for that very transaction in a commit of its own. Both flags
    // are atomic; stale goes first so the refresh that the second one asks
    // for finds it.
    if (_catalogue)
        _catalogue->stale.store(true);
    _catalogue_generation.fetch_add(1);
    _server_objects_changed.store(true);
}

void DatabaseServer::cmd_completed()
{
    if (!_server_objects_changed.load())
        return;
    std::lock_guard lock(_server_mutex);
    if (!_server_objects_changed.exchange(false))
        return;
    if (Log::info.active())
        Log::info(LogEntry("DatabaseServer|Updating objects"));
    refresh_server_objects();
}

bool DatabaseServer::shut_down()
{
    std::unique_lock lock(_connections_mutex);
    // A second stop (another signal, a stop request during a stop) has
    // nothing left to do.
    if (!_stopping)
        stop_serving(lock, true);
    return true;
}

void DatabaseServer::stop_serving(std::unique_lock<std::recursive_mutex>& lock, bool with_databases)
{
    _stopping = true;
    // Requests running now end at their next interrupt check.
    _stop_requested.store(true);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = _connections.begin(); it != _connections.end();) {
        const DBConnection* connection = *it;
        connection->shut_down_reading();
        // The calling thread cannot return to its loop while it waits below.
        if (connection->serving_thread() == self)
            it = _connections.erase(it);
        else
            ++it;
    }
    if (with_databases) {
        std::lock_guard server(_server_mutex);
        shut_down_databases();
    }
    // A reply being written gets a moment to go out; a peer that does not
    // take it would hold the stop for as long as a stalled write may last,
    // so then its connection is closed under it.
    const auto none_left = [this] { return _connections.empty(); };
    if (!_connections_cv.wait_for(lock, reply_grace, none_left)) {
        for (const DBConnection* connection : _connections)
            connection->shutdown();
        _connections_cv.wait(lock, none_left);
    }
    struct mark_stopped {
        DatabaseServer& s;
        ~mark_stopped()
        {
            s._stopped = true;
            s._connections_cv.notify_all();
        }
    } mark{*this};
    close();
}

bool DatabaseServer::stopped() const
{
    std::lock_guard lock(_connections_mutex);
    return _stopped;
}

void DatabaseServer::tidy()
{
    std::unique_lock lock(_connections_mutex);
    _connections_cv.wait(lock, [this] { return _stopped && _serving.empty(); });
    _sessions.clear();
    std::lock_guard server(_server_mutex);
    tidy_databases();
}

} // namespace trel
