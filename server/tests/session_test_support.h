#pragma once
// Sessions under test: a clock the tests move, a server of their own that
// knows a few users and databases, and connections over socket pairs whose
// far end shows whether the server side was shut down.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "catalogue/DBUser.h"
#include "catalogue/password.h"
#include "platform/streamtools/server.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_list.h"
#include "server/DBConnection.h"
#include "database/ObjectDB.h"
#include "database/SessionServer.h"
#include "server/session_clock.h"
#include "server/types/DBSession.h"

namespace trel::testkit {

// While it lives, session times come from `now`, which tests set.
class test_clock {
public:
    explicit test_clock(std::int64_t start = 1'700'000'000) : _previous(session_clock::set_source(&read))
    {
        now.store(start);
    }
    ~test_clock() { session_clock::set_source(_previous); }
    test_clock(const test_clock&) = delete;
    test_clock& operator=(const test_clock&) = delete;

    static inline std::atomic<std::int64_t> now{0};

private:
    static std::int64_t read() { return now.load(); }
    session_clock::source _previous;
};

// A server that knows users by id and databases by name, and counts what it
// was asked. It listens on nothing. Its users have ids, as the records of
// the server's catalogue do.
class test_server : public streamtools::server_base, public SessionServer {
public:
    // The users it gave ids must still exist.
    ~test_server() override
    {
        for (DBUser* user : recorded)
            object_list::instance().remove(obj_ref(DBUser::kmv_class, user));
    }

    ref<DBUser> authenticate(const ref<DBSession>& session, const user_id& id,
                             const SessionPwd& proof) const override
    {
        ++logins;
        const auto it = users.find(id);
        if (it == users.end() || !it->second->authenticate(session, proof))
            return ref<DBUser>();
        ref<DBUser> found(it->second);
        found.set_model(&catalogue);
        recorded.insert(it->second);
        return found;
    }
    ObjectDB* connect(DBSession& session, const database_name& name) override
    {
        ++connects;
        const auto it = databases.find(name);
        if (it == databases.end() || !session.authenticated())
            return nullptr;
        return it->second;
    }
    void dispatch(int socket, unsigned, long) override { ::close(socket); }

    mutable default_object_model catalogue;
    mutable std::set<DBUser*> recorded;
    std::map<user_id, DBUser*> users;
    std::map<database_name, ObjectDB*> databases;
    mutable int logins = 0;
    int connects = 0;
};

// 10.0.0.1 and 10.0.0.2 in network byte order, as the socket library reports
// peers.
inline constexpr std::uint32_t peer_a = 0x0100000a;
inline constexpr std::uint32_t peer_b = 0x0200000a;

// A server connection over one end of a socket pair; the test keeps the
// other end.
class test_connection {
public:
    test_connection(streamtools::server_base& server, std::uint32_t peer)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        _far = fds[1];
        connection.init(server, fds[0], peer, 40000);
    }
    ~test_connection() { ::close(_far); }
    test_connection(const test_connection&) = delete;
    test_connection& operator=(const test_connection&) = delete;

    // Whether the server side was shut down: the far end reads end of file.
    bool shut_down() const
    {
        pollfd p{_far, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char c;
        return ::recv(_far, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    DBConnection connection;

private:
    int _far = -1;
};

// A session as a connection's first request makes it: entered in the
// process-wide object list under a fresh id, initialised from the
// connection and bound to it.
class made_session {
public:
    explicit made_session(test_connection& c)
    {
        id = object_list::instance().mkmeta(obj_ref(DBSession::kmv_class, &session))->id;
        session.init(&c.connection);
        bound = session.connection_opened(&c.connection);
    }
    ~made_session() { object_list::instance().remove(obj_ref(DBSession::kmv_class, &session)); }
    made_session(const made_session&) = delete;
    made_session& operator=(const made_session&) = delete;

    // The proof its client sends for a password.
    SessionPwd proof(const std::string& clear) const { return SessionPwd(ref<DBSession>(id), password(clear)); }

    DBSession session;
    obj_id id;
    bool bound = false;
};

// A server with user "alice" (password "secret", a member of nothing the
// test server checks) and the database "shop". The server goes first.
struct server_with_shop {
    server_with_shop()
    {
        server.users.emplace(alice.id(), &alice);
        server.databases.emplace(database_name("shop"), &shop);
    }
    DBUser alice{user_id("alice"), password("secret")};
    ObjectDB shop;
    test_server server;
};

} // namespace trel::testkit
