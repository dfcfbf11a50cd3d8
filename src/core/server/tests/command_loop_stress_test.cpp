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

#include "protocol/CmdCreateSession.h"
#include "protocol/CmdInterruptCommand.h"
#include "protocol/CmdLogin.h"
#include "protocol/ResponseSuccess.h"
#include "loop_test_support.h"

namespace looptest {
namespace {

using namespace trel;

#if defined(__SANITIZE_THREAD__)
constexpr int connections = 24;
constexpr int requests_each = 150;
#else
constexpr int connections = 200;
constexpr int requests_each = 1000;
#endif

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
            for (int r = 1; r < requests_each; ++r) {
                const auto reply = c.exchange(CmdCreateSession());
                if (class_of(reply.get()) == "trel::ResponseSuccess" && reply->session().object_id() == session.object_id())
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

} // namespace
} // namespace looptest
