// Many connections serving small requests at once, while other sessions'
// changes and side interrupts come in: every request is answered, in its
// own session, and the server ends with no connection left. Also built
// under ThreadSanitizer, with fewer connections and requests.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "error/exception_odb_base.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/ResponseSuccess.h"
#include "loop_test_support.h"

namespace looptest {
namespace {

using namespace trel;

#if defined(__SANITIZE_THREAD__)
constexpr int connections = 48;
constexpr int requests_each = 300;
#else
constexpr int connections = 200;
constexpr int requests_each = 1000;
#endif

// What a failure reply carries, as text.
std::string carried_text(const ResponseSessionBase* reply)
{
    const auto* failure = dynamic_cast<const ResponseFailedException*>(reply);
    if (!failure || !failure->carried())
        return "";
    return failure->carried()->what();
}

// Where a one-record reply holds its own object id.
constexpr std::size_t reply_id_at = std::size_t(record_layout::library_header_size) + 76;

bool same_but_the_reply_id(const std::string& reply, const std::string& expected)
{
    if (reply.size() != expected.size() || reply.size() < reply_id_at + 8)
        return false;
    return reply.compare(0, reply_id_at, expected, 0, reply_id_at) == 0 &&
           reply.compare(reply_id_at + 8, std::string::npos, expected, reply_id_at + 8, std::string::npos) == 0;
}

TEST(command_loop_stress, concurrent_connections_each_get_every_reply_in_their_own_session)
{
    connection_limits limits;
    // All from the loopback address, and a session is made before its login.
    limits.sessions_without_login = connections;
    running_server s(limits);
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> running{true};
    std::vector<std::thread> clients;
    std::mutex sessions_mutex;
    std::vector<obj_id> sessions(connections);
    for (int i = 0; i < connections; ++i) {
        clients.emplace_back([&, i] {
            raw_client c(s.port);
            const auto made = c.exchange(CmdCreateSession());
            if (class_of(made.get()) != "trel::ResponseSuccess") {
                ++wrong;
                return;
            }
            const ref<DBSession> session = named(*made);
            {
                std::lock_guard lock(sessions_mutex);
                sessions[std::size_t(i)] = session.object_id();
            }
            if (class_of(c.exchange(CmdLogin(session, user_id("alice"), password("secret"))).get()) !=
                "trel::ResponseSuccess") {
                ++wrong;
                return;
            }
            ++answered;
            // The same request in the same session gets the same reply but
            // for the id the server gives the reply object: the first one is
            // read and checked, the others compared with it, so that the
            // clients cost little beside the server.
            const std::string request = raw_client::bytes_of(CmdCreateSession());
            std::string expected;
            if (!c.send_bytes(request) || !c.receive_library(expected)) {
                ++wrong;
                return;
            }
            std::unique_ptr<ResponseSessionBase> first;
            try {
                first = prototest::read_reply_bytes(expected);
            } catch (const std::exception&) {
            }
            if (class_of(first.get()) != "trel::ResponseSuccess" || first->session().object_id() != session.object_id()) {
                ++wrong;
                return;
            }
            ++answered;
            std::string reply;
            for (int r = 2; r < requests_each; ++r) {
                if (c.send_bytes(request) && c.receive_library(reply) && same_but_the_reply_id(reply, expected))
                    ++answered;
                else
                    ++wrong;
            }
        });
    }
    // Meanwhile: changes of the server's objects and interrupts from side
    // connections.
    std::thread disturber([&] {
        while (running.load()) {
            s.server->objects_changed();
            for (int i = 0; i < connections; i += 7) {
                obj_id id;
                {
                    std::lock_guard lock(sessions_mutex);
                    id = sessions[std::size_t(i)];
                }
                if (id == obj_id::null())
                    continue;
                raw_client side(s.port);
                side.exchange(CmdInterruptCommand(ref<DBSession>(id)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (std::thread& t : clients)
        t.join();
    running.store(false);
    disturber.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(answered.load(), connections * requests_each);
    EXPECT_GT(s.server->refreshes.load(), 0);
    EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 0; }));
    EXPECT_EQ(s.server->sessions().size(), std::size_t(connections));
    s.stop();
    EXPECT_EQ(s.server->sessions().size(), 0u);
}

// Clients that keep sending, some of them moving their session to a new
// connection now and then, while the server is stopped under them: every
// connection ends, every reply read is whole and in its own session, and the
// stop returns.
TEST(command_loop_stress, a_stop_under_load_with_sessions_moving_ends_every_connection)
{
    constexpr int clients_count = connections / 4;
    connection_limits limits;
    limits.sessions_without_login = clients_count;
    running_server s(limits);
    std::atomic<int> wrong{0};
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    const auto failed = [&](const std::string& what, const ResponseSessionBase* reply) {
        ++wrong;
        std::lock_guard lock(failures_mutex);
        failures.push_back(what + ": " + class_of(reply) + " " + carried_text(reply));
    };
    std::atomic<int> answered{0};
    std::atomic<int> ended{0};
    std::atomic<int> logged_in{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < clients_count; ++i) {
        clients.emplace_back([&, i] {
            auto c = std::make_unique<raw_client>(s.port);
            const auto made = c->exchange(CmdCreateSession());
            if (class_of(made.get()) != "trel::ResponseSuccess") {
                failed("create", made.get());
                return;
            }
            const ref<DBSession> session = named(*made);
            const auto login = c->exchange(CmdLogin(session, user_id("alice"), password("secret")));
            if (class_of(login.get()) != "trel::ResponseSuccess") {
                failed("login", login.get());
                return;
            }
            ++logged_in;
            for (int r = 0;; ++r) {
                if (i % 2 == 0 && r % 25 == 24) {
                    // Moves on: a new connection logs in as the session and
                    // takes it up once the old one is gone.
                    c = std::make_unique<raw_client>(s.port);
                    const auto again = c->exchange(CmdLogin(session, user_id("alice"), password("secret")));
                    if (!again)
                        break;
                    if (class_of(again.get()) != "trel::ResponseSuccess")
                        failed("login again", again.get());
                    const auto resumed = c->exchange(CmdConnect(session, database_name("nowhere")));
                    if (!resumed)
                        break;
                    if (resumed->session().object_id() != session.object_id())
                        failed("resume", resumed.get());
                    continue;
                }
                const auto reply = c->exchange(CmdCreateSession());
                if (!reply)
                    break;
                if (class_of(reply.get()) == "trel::ResponseSuccess" && reply->session().object_id() == session.object_id())
                    ++answered;
                else
                    failed("request", reply.get());
            }
            if (c->closed_by_server())
                ++ended;
        });
    }
    ASSERT_TRUE(wait_for([&] { return logged_in.load() == clients_count && answered.load() >= clients_count * 20; }));
    s.server->shut_down();
    for (std::thread& t : clients)
        t.join();
    EXPECT_TRUE(s.accept_loop_ends());
    EXPECT_EQ(wrong.load(), 0) << ::testing::PrintToString(failures);
    EXPECT_EQ(ended.load(), clients_count);
    EXPECT_EQ(s.server->connection_count(), 0u);
}

} // namespace
} // namespace looptest
