// The orderly stop of a serving database server, from the controlling
// thread, from a connection's own thread and from several threads at once,
// with no, idle and half-read connections; and the serializers made before
// the first connection is served.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error/server_exceptions.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/protocol_classes.h"
#include "query/query_classes.h"
#include "loop_test_support.h"
#include "srl/bin/srl_bin_reg.h"

namespace looptest {
namespace {

using namespace trel;
using namespace std::chrono_literals;

// A connection whose session is made and, given a user, logged in.
std::unique_ptr<raw_client> connection_with_session(long port, const std::string& user = "",
                                                    const std::string& clear = "", ref<DBSession>* session = nullptr)
{
    // Throws on any failure rather than returning null, so a caller can use the result unchecked.
    // The connection is opened first because both requests travel over it.
    auto c = std::make_unique<raw_client>(port);
    const auto made = c->exchange(CmdCreateSession());
    if (class_of(made.get()) != "trel::ResponseSuccess")
        throw std::runtime_error("no session: " + class_of(made.get()));
    const ref<DBSession> s = named(*made);
    // Handed out before the login, because requests such as CmdStopServer must name the session
    // they act for.
    if (session)
        *session = s;
    // An empty user skips the login and leaves the session anonymous; the password is then
    // ignored.
    if (!user.empty() && class_of(c->exchange(CmdLogin(s, user_id(user), password(clear))).get()) != "trel::ResponseSuccess")
        throw std::runtime_error("login refused");
    return c;
}

// The probing client is a temporary, so its connection is gone again when the function returns.
bool can_connect(long port) { return raw_client(port).connected; }

TEST(server_stop, from_the_controlling_thread_with_no_idle_or_half_read_connections)
{
    struct stop_case {
        const char* what;
        int idle;
        bool half_read;
    };
    // The half-read connection comes on top of the idle ones: the last row opens 2 + 1 = 3
    // connections.
    const stop_case cases[] = {
        {"no connection", 0, false},
        {"one idle connection", 1, false},
        {"several idle connections", 6, false},
        {"a connection in the middle of a request", 2, true},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        running_server s;
        std::vector<std::unique_ptr<raw_client>> clients;
        // Even indexes stay anonymous and odd ones log in as alice, so six idle connections give
        // three of each, while a single one is anonymous.
        for (int i = 0; i < c.idle; ++i)
            clients.push_back(i % 2 ? connection_with_session(s.port, "alice", "secret")
                                    : connection_with_session(s.port));
        if (c.half_read) {
            // Waits for the rest far longer than the test runs.
            const std::string whole = raw_client::bytes_of(CmdCreateSession());
            clients.push_back(std::make_unique<raw_client>(s.port));
            // Half of a valid request leaves the server's reader waiting for the remaining bytes,
            // which never come.
            ASSERT_TRUE(clients.back()->send_bytes(whole.substr(0, whole.size() / 2)));
        }
        // The half-read connection has had no reply to show that the server has taken it. Without
        // this wait the stop could begin before that connection is counted, and the case would not
        // be tested.
        ASSERT_TRUE(wait_for([&] { return s.server->connection_count() == clients.size(); }));

        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(s.server->shut_down());
        // The bound is checked only after shut_down returns: a slow stop fails here, but one that
        // never returns hangs the test.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        // The clients are still held in the vector, so the count can reach zero only through the
        // server's own closing.
        EXPECT_EQ(s.server->connection_count(), 0u);
        EXPECT_EQ(s.server->databases_shut_down.load(), 1);
        EXPECT_TRUE(s.accept_loop_ends());
        for (auto& client : clients)
            EXPECT_TRUE(client->closed_by_server());
        EXPECT_FALSE(can_connect(s.port)) << "the listener is closed";

        // Once stopped, another stop has nothing to do.
        EXPECT_TRUE(s.server->shut_down());
        EXPECT_EQ(s.server->databases_shut_down.load(), 1);
        EXPECT_EQ(s.server->databases_tidied.load(), 1);
        EXPECT_EQ(s.server->sessions().size(), 0u);
    }
}

TEST(server_stop, the_stop_request_stops_from_its_own_connection_and_is_answered)
{
    running_server s;
    auto alice = connection_with_session(s.port, "alice", "secret");
    auto idle = connection_with_session(s.port);
    ref<DBSession> root_session;
    auto root = connection_with_session(s.port, "root", "toor", &root_session);

    // The reply must arrive although the stop closes this very connection, so the server has to
    // answer before it closes root's socket.
    const auto reply = root->exchange(CmdStopServer(root_session));
    EXPECT_EQ(class_of(reply.get()), "trel::ResponseSuccess");
    EXPECT_TRUE(alice->closed_by_server());
    EXPECT_TRUE(idle->closed_by_server());
    EXPECT_TRUE(root->closed_by_server());
    EXPECT_TRUE(s.accept_loop_ends());
    EXPECT_EQ(s.server->databases_shut_down.load(), 1);
    EXPECT_EQ(s.server->databases_tidied.load(), 1);
    EXPECT_FALSE(can_connect(s.port));
}

TEST(server_stop, stops_from_several_threads_at_once_all_return)
{
    running_server s;
    std::vector<std::unique_ptr<raw_client>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(connection_with_session(s.port));
    ref<DBSession> root_session;
    auto root = connection_with_session(s.port, "root", "toor", &root_session);

    std::vector<std::thread> stoppers;
    // The lambda uses the server by reference, so these threads must be joined before s goes out
    // of scope.
    for (int i = 0; i < 3; ++i)
        stoppers.emplace_back([&] { s.server->shut_down(); });
    // The fourth stop, racing with the three threads. It is sent without waiting for a reply,
    // since another stop may close root's connection before the request is answered.
    root->send(CmdStopServer(root_session));
    // A deadlock between the stops would show as a hang in these joins.
    for (std::thread& t : stoppers)
        t.join();
    EXPECT_TRUE(s.accept_loop_ends());
    for (auto& client : clients)
        EXPECT_TRUE(client->closed_by_server());
    EXPECT_TRUE(root->closed_by_server());
    // Four stops were asked for, yet the databases are shut down once.
    EXPECT_EQ(s.server->databases_shut_down.load(), 1);
}

// Serializers that connection threads would otherwise build while others
// read the registry.
TEST(server_stop, every_request_reply_and_query_class_has_its_serializer_before_a_connection_is_served)
{
    running_server s;
    const srl_bin_reg& reg = srl_bin_reg::instance();
    // Names are collected instead of failing at the first gap, so one run reports every class
    // without a serializer.
    std::vector<std::string> missing;
    for (const auto* list : {&protocol_classes(), &query_classes(), &server_exception_classes()})
        for (const cls_class_base* c : *list)
            if (!reg.get_srl(c->clsid()))
                missing.push_back(c->clsid().text());
    EXPECT_EQ(missing, std::vector<std::string>());

    // Serving requests, refusals and failures files no serializer.
    std::set<srl_id> before;
    // Taken after the server has started but before the first client connects, so whatever is
    // filed later comes from serving.
    reg.srl_ids(before);
    {
        ref<DBSession> session;
        auto c = connection_with_session(s.port, "alice", "secret", &session);
        // The replies are dropped on purpose: what counts is that the server handles each request,
        // not how it answers.
        c->exchange(CmdConnect(session, database_name("nowhere")));
        c->exchange(CmdRequestObject(session, obj_id(3), fetch_options()));
        c->exchange(CmdConnect(ref<DBSession>(obj_id(0xBAD)), database_name("x")));
        raw_client garbage(s.port);
        garbage.send_bytes(std::string(100, '\x33'));
        // Waiting for the close ensures the server has dealt with the garbage before the second
        // snapshot is taken.
        EXPECT_TRUE(garbage.closed_by_server());
    }
    std::set<srl_id> after;
    reg.srl_ids(after);
    // Only additions are looked for; a serializer that vanished from the registry would go
    // unnoticed here.
    std::vector<std::string> filed;
    for (const srl_id& id : after)
        if (!before.contains(id))
            filed.push_back(reg.get_srl_desc(id)->_cls_id.text());
    EXPECT_EQ(filed, std::vector<std::string>());
}

} // namespace
} // namespace looptest
