// The sessions connections make: their ids, how long they stay, and the
// limit on sessions that never logged in, at which the one whose connection
// has waited for its peer the longest gives way.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "error/server_exceptions.h"
#include "server/SessionTable.h"
#include "server/tests/session_test_support.h"

namespace trel::testkit {
namespace {

obj_id id_of(const DBSession& s) { return objectid(obj_ref(DBSession::kmv_class, const_cast<DBSession*>(&s))); }

bool listed(const obj_id& id) { return object_list::instance().object_info(id) != nullptr; }

SessionPwd proof_for(const DBSession& s, const std::string& clear)
{
    return SessionPwd(ref<DBSession>(id_of(s)), password(clear));
}

class table_test : public ::testing::Test {
protected:
    test_clock clock;
    server_with_shop world;
    SessionTable table{2};
};

TEST_F(table_test, NewSessionIsListedUnderItsIdAndBound)
{
    test_connection c(world.server, peer_a);
    DBSession& s = table.create(c.connection);
    const obj_id id = id_of(s);
    EXPECT_NE(id, obj_id::null());
    EXPECT_EQ(object_list::instance().object(id).ptr(), &s);
    EXPECT_EQ(s.connection(), &c.connection);
    EXPECT_EQ(s.peer_address(), peer_a);
    EXPECT_EQ(c.connection.cmd_object_model().find(id).ptr(), &s);
    EXPECT_EQ(table.acquire(id), &s);
    EXPECT_EQ(table.acquire(obj_id(0x1234)), nullptr);
    table.release(s, c.connection);
    table.release(s, c.connection);
}

TEST_F(table_test, WhenASessionGoes)
{
    struct lifetime_case {
        const char* name;
        bool logs_in;
        std::int64_t idle_after_release;
        bool kept;
    };
    const lifetime_case cases[] = {
        {"never logged in: gone with its connection", false, 0, false},
        {"logged in: kept for its client to come back", true, 0, true},
        {"logged in, let go for the detached time: kept", true, 60, true},
        {"logged in and let go longer: gone at the next new session", true, 61, false},
    };
    for (const lifetime_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_clock::now.store(1000);
        test_connection first(world.server, peer_a);
        DBSession& s = table.create(first.connection);
        const obj_id id = id_of(s);
        if (c.logs_in) {
            ASSERT_TRUE(s.authenticate(user_id("alice"), proof_for(s, "secret")));
        }
        table.release(s, first.connection);
        test_clock::now.store(1000 + c.idle_after_release);

        test_connection next(world.server, peer_b);
        DBSession& other = table.create(next.connection);
        EXPECT_EQ(listed(id), c.kept);
        DBSession* found = table.acquire(id);
        EXPECT_EQ(found != nullptr, c.kept);
        if (found)
            table.release(*found, next.connection);
        table.release(other, next.connection);
        // Whatever was kept is let go before the next case.
        test_clock::now.store(1000 + 100000);
        test_connection sweep(world.server, peer_b);
        table.release(table.create(sweep.connection), sweep.connection);
        EXPECT_EQ(table.size(), 0u);
    }
}

TEST_F(table_test, SessionStaysWhileASideConnectionHoldsIt)
{
    test_connection owner(world.server, peer_a), side(world.server, peer_a);
    DBSession& s = table.create(owner.connection);
    const obj_id id = id_of(s);
    DBSession* used = table.acquire(id);
    ASSERT_EQ(used, &s);
    used->cancel_current_operation();
    // The owner ends first; the side connection still has it.
    table.release(s, owner.connection);
    EXPECT_TRUE(listed(id));
    EXPECT_TRUE(s.check_cancel_flag_no_throw());
    table.release(*used, side.connection);
    EXPECT_FALSE(listed(id));
    EXPECT_EQ(table.size(), 0u);
}

// What the connection does next: nothing, a request arrives (and, with it,
// a new wait begins), or a request is being run.
void request_arrives(const DBConnection& c)
{
    ASSERT_TRUE(c.request_arriving());
    ASSERT_TRUE(c.request_running());
    c.turn_over(false);
}

TEST_F(table_test, AtThePeersLimitTheSessionWaitingTheLongestGivesWay)
{
    SessionTable limited(2, SessionTable::default_detached_seconds, std::chrono::milliseconds(0));
    std::vector<std::unique_ptr<test_connection>> from_a;
    for (int i = 0; i < 6; ++i)
        from_a.push_back(std::make_unique<test_connection>(world.server, peer_a));
    DBSession& first = limited.create(from_a[0]->connection);
    DBSession& second = limited.create(from_a[1]->connection);
    // A request of the first arrived since: the second has waited the
    // longest.
    request_arrives(from_a[0]->connection);
    DBSession& third = limited.create(from_a[2]->connection);
    EXPECT_TRUE(second.check_expiration());
    EXPECT_TRUE(from_a[1]->connection.gave_way());
    EXPECT_EQ(from_a[1]->connection.where(), DBConnection::standing::gave_way_at_address_limit);
    EXPECT_TRUE(from_a[1]->shut_down());
    EXPECT_FALSE(first.check_expiration());
    EXPECT_FALSE(from_a[0]->shut_down());
    EXPECT_EQ(limited.given_way(), 1u);
    // It goes when its connection lets it go, and cannot be taken up.
    const obj_id gone = id_of(second);
    limited.release(second, from_a[1]->connection);
    EXPECT_FALSE(listed(gone));

    // Another peer is not touched.
    test_connection from_b(world.server, peer_b);
    DBSession& b = limited.create(from_b.connection);
    EXPECT_FALSE(b.check_expiration());

    // One whose request is being run neither counts nor gives way, though
    // it waited the longest; one that logged in no longer counts either.
    ASSERT_TRUE(from_a[0]->connection.request_arriving());
    ASSERT_TRUE(from_a[0]->connection.request_running());
    DBSession& fourth = limited.create(from_a[3]->connection);
    EXPECT_FALSE(first.check_expiration());
    EXPECT_EQ(limited.given_way(), 1u);
    DBSession& fifth = limited.create(from_a[4]->connection);
    EXPECT_FALSE(first.check_expiration());
    EXPECT_TRUE(third.check_expiration());
    EXPECT_TRUE(from_a[2]->shut_down());
    EXPECT_EQ(limited.given_way(), 2u);
    ASSERT_TRUE(first.authenticate(user_id("alice"), proof_for(first, "secret")));
    from_a[0]->connection.turn_over(true);
    EXPECT_FALSE(from_a[0]->connection.give_way(DBConnection::give_way_reason::address_limit));
    limited.create(from_a[5]->connection);
    EXPECT_FALSE(first.check_expiration());
    EXPECT_TRUE(fourth.check_expiration());
    EXPECT_FALSE(fifth.check_expiration());
    EXPECT_EQ(limited.given_way(), 3u);
}

// Within the grace a session does not give way at its peer's limit: many
// clients of one host may be logging in at once. The newcomer is let in.
TEST_F(table_test, AtThePeersLimitNoSessionGivesWayWithinTheGrace)
{
    SessionTable limited(2, SessionTable::default_detached_seconds, std::chrono::hours(1));
    std::vector<std::unique_ptr<test_connection>> from_a;
    std::vector<DBSession*> made;
    for (int i = 0; i < 4; ++i) {
        from_a.push_back(std::make_unique<test_connection>(world.server, peer_a));
        made.push_back(&limited.create(from_a.back()->connection));
    }
    EXPECT_EQ(limited.given_way(), 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(made[std::size_t(i)]->check_expiration());
        EXPECT_FALSE(from_a[std::size_t(i)]->connection.gave_way());
    }
}

} // namespace
} // namespace trel::testkit
