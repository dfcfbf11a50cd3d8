// Sessions used by several connection threads at once: connections of the
// same peer taking one session over from each other, a side connection
// refreshing its access time and interrupting it, and other connections
// making and dropping sessions in the same table. Run under ThreadSanitizer
// as well.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/SessionTable.h"
#include "server/tests/session_test_support.h"

namespace trel::testkit {
namespace {

TEST(SessionThreads, TakeoversSideRequestsAndNewSessionsAtOnce)
{
    constexpr int rounds = 2000;
    server_with_shop world;
    SessionTable table(4);
    test_connection first(world.server, peer_a), second(world.server, peer_a), side(world.server, peer_a);
    DBSession& s = table.create(first.connection);
    const obj_id id = objectid(obj_ref(DBSession::kmv_class, &s));
    ASSERT_TRUE(s.authenticate(user_id("alice"), SessionPwd(ref<DBSession>(id), password("secret"))));
    ASSERT_TRUE(s.connect(database_name("shop")));
    ASSERT_NE(table.acquire(id), nullptr); // the second connection's hold

    std::atomic<int> taken{0};
    // Each connection takes the session up and lets it go, as a client that
    // reconnects over and over would; the other one may take it meanwhile.
    auto reconnecting = [&](test_connection& c) {
        for (int i = 0; i < rounds; ++i) {
            if (s.connection_opened(&c.connection)) {
                taken.fetch_add(1);
                s.clear_cancel_flag();
                s.access(&c.connection);
            }
            s.connection_closed(&c.connection);
        }
    };
    std::thread a(reconnecting, std::ref(first));
    std::thread b(reconnecting, std::ref(second));
    std::thread interrupter([&] {
        for (int i = 0; i < rounds; ++i) {
            DBSession* used = table.acquire(id);
            ASSERT_EQ(used, &s);
            used->access(&side.connection);
            used->cancel_current_operation();
            table.release(*used, side.connection);
        }
    });
    std::thread others([&] {
        test_connection elsewhere(world.server, peer_b);
        for (int i = 0; i < rounds; ++i)
            table.release(table.create(elsewhere.connection), elsewhere.connection);
    });
    a.join();
    b.join();
    interrupter.join();
    others.join();

    EXPECT_GE(taken.load(), 1);
    // Both connections let it go last; it is free, still logged in and
    // connected, and taken up again by its peer.
    EXPECT_EQ(s.connection(), nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(s.connection_opened(&first.connection));
    EXPECT_TRUE(world.shop.has_session(s));
    table.release(s, first.connection);
    table.release(s, second.connection);
}

} // namespace
} // namespace trel::testkit
