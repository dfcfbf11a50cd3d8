// Binding sessions to connections: who may take a session up from a new
// connection, what a takeover does to the previous connection and to the
// session's client record, and which connection may release it.

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "database/CommandObjectModel.h"
#include "server/tests/session_test_support.h"

namespace trel::testkit {
namespace {

// A session made on its owner's connection, connected to "shop" with a
// client record when it logged in.
class owned_session : public ::testing::Test {
protected:
    void start(bool logged_in)
    {
        if (!logged_in)
            return;
        ASSERT_TRUE(s.authenticate(user_id("alice"), made.proof("secret")));
        ASSERT_TRUE(s.connect(database_name("shop")));
        ASSERT_NE(s.new_client().ptr_n(), nullptr);
    }

    test_clock clock;
    server_with_shop world;
    test_connection owner{world.server, peer_a};
    test_connection same_peer{world.server, peer_a};
    test_connection other_peer{world.server, peer_b};
    made_session made{owner};
    DBSession& s = made.session;
};

// A session is taken up only from its own peer, once it logged in, and only
// after the connection that had it let it go: a refusal changes nothing and
// never ends the connection that has it.
TEST(DBSession, OnlyTheSamePeerTakesUpALoggedInSessionItsConnectionLetGo)
{
    struct takeover_case {
        const char* name;
        bool logged_in;
        bool from_same_peer;
        bool let_go;
        bool taken;
    };
    const takeover_case cases[] = {
        {"same peer, logged in, let go", true, true, true, true},
        {"same peer, logged in, still in use", true, true, false, false},
        {"other peer, logged in, let go", true, false, true, false},
        {"other peer, logged in, still in use", true, false, false, false},
        {"same peer, never logged in, still in use", false, true, false, false},
        {"other peer, never logged in, still in use", false, false, false, false},
    };
    for (const takeover_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_clock clock;
        server_with_shop here;
        test_connection first(here.server, peer_a), same(here.server, peer_a), other(here.server, peer_b);
        made_session m(first);
        ASSERT_TRUE(m.bound);
        if (c.logged_in) {
            ASSERT_TRUE(m.session.authenticate(user_id("alice"), m.proof("secret")));
            ASSERT_TRUE(m.session.connect(database_name("shop")));
            ASSERT_NE(m.session.new_client().ptr_n(), nullptr);
        }
        if (c.let_go)
            m.session.connection_closed(&first.connection);
        const std::size_t clients = here.shop.clients();
        const DBConnection* before = m.session.connection();
        const object_model* model_before = m.session.model();
        test_connection& from = c.from_same_peer ? same : other;

        EXPECT_EQ(m.session.connection_opened(&from.connection), c.taken);
        EXPECT_FALSE(first.shut_down());
        EXPECT_FALSE(from.shut_down());
        if (c.taken) {
            EXPECT_EQ(m.session.connection(), &from.connection);
            EXPECT_EQ(m.session.model(), &from.connection.cmd_object_model());
            // The previous binding's client record and index went with it;
            // the session is registered again for the new connection.
            EXPECT_TRUE(m.session.client() == ref<DBClient>());
            EXPECT_EQ(here.shop.clients(), 0u);
            EXPECT_TRUE(here.shop.has_session(m.session));
        } else {
            // Refused before anything changed.
            EXPECT_EQ(m.session.connection(), before);
            EXPECT_EQ(m.session.model(), model_before);
            EXPECT_EQ(here.shop.clients(), clients);
        }
        if (m.session.connection())
            m.session.connection_closed(m.session.connection());
    }
}

TEST_F(owned_session, TakenOverSessionIsNamedInTheNewConnectionsModel)
{
    start(true);
    s.connection_closed(&owner.connection);
    ASSERT_TRUE(s.connection_opened(&same_peer.connection));
    CommandObjectModel& model = same_peer.connection.cmd_object_model();
    const obj_ref found = model.find(made.id);
    EXPECT_EQ(found.ptr(), &s);
    // A "_session" reference of that connection resolves to the session.
    ref<DBSession> named(made.id);
    named.set_model(&model);
    EXPECT_EQ(named.ptr_t(), &s);
}

TEST_F(owned_session, OnlyTheCurrentConnectionReleasesTheSession)
{
    start(true);
    s.connection_closed(&owner.connection);
    ASSERT_TRUE(s.connection_opened(&same_peer.connection));
    const ref<DBClient> client = s.new_client();
    ASSERT_NE(client.ptr_n(), nullptr);
    // A selection of which some ids were not fetched yet.
    const std::vector<obj_id> selected(5000, obj_id(7));
    s.pending_result()->assign(selected.begin(), selected.end());
    s.pending_result()->take(100);

    // The previous connection reports its end again; so does a connection
    // that never held the session.
    s.connection_closed(&owner.connection);
    s.connection_closed(&other_peer.connection);
    EXPECT_EQ(s.connection(), &same_peer.connection);
    EXPECT_TRUE(s.client() == client);
    EXPECT_EQ(world.shop.clients(), 1u);
    EXPECT_TRUE(world.shop.has_session(s));
    EXPECT_EQ(s.pending_result()->left(), 4900u);

    // The ids left go with the connection that would have fetched them.
    s.connection_closed(&same_peer.connection);
    EXPECT_EQ(s.pending_result()->left(), 0u);
    EXPECT_EQ(s.pending_result()->memory(), 0u);
    EXPECT_EQ(s.pending_result()->query_size(), 5000u);
    EXPECT_EQ(s.connection(), nullptr);
    EXPECT_EQ(s.model(), nullptr);
    EXPECT_TRUE(s.client() == ref<DBClient>());
    EXPECT_EQ(world.shop.clients(), 0u);
    EXPECT_FALSE(world.shop.has_session(s));
    // Logged in and connected still: resumable.
    EXPECT_TRUE(s.authenticated());
    EXPECT_TRUE(s.connected());
}

TEST_F(owned_session, ResumedSessionIsRegisteredAgainWithAFreshClient)
{
    start(true);
    const ref<DBClient> before = s.client();
    ASSERT_TRUE(before.ptr_t()->clientix() == ClientIx(0));
    // Another client of the database takes index 1 meanwhile.
    const ClientIx taken = world.shop.alloc_clientix();
    ASSERT_TRUE(taken == ClientIx(1));

    s.connection_closed(&owner.connection);
    EXPECT_FALSE(world.shop.has_session(s));

    test_connection later(world.server, peer_a);
    ASSERT_TRUE(s.connection_opened(&later.connection));
    EXPECT_TRUE(world.shop.has_session(s));
    const ref<DBClient> after = s.new_client();
    ASSERT_NE(after.ptr_n(), nullptr);
    EXPECT_TRUE(after.ptr_t()->clientix() == ClientIx(0));
    EXPECT_EQ(world.shop.clients(), 2u);
    // Its loop ends before the connection goes, as every loop does.
    s.connection_closed(&later.connection);
}

TEST(DBSession, InProcessSessionIsRefusedOnNetworkConnections)
{
    test_clock clock;
    server_with_shop world;
    CommandObjectModel own_model;
    test_connection from_network(world.server, peer_a);
    DBSession s;
    s.local_connect(&world.server, &world.shop, &world.alice, &own_model);
    const DBClient* client = s.client().ptr_t();

    EXPECT_FALSE(s.connection_opened(&from_network.connection));
    EXPECT_EQ(s.connection(), nullptr);
    EXPECT_EQ(s.model(), &own_model);
    EXPECT_EQ(s.client().ptr_n(), client);
    EXPECT_EQ(world.shop.clients(), 1u);
    EXPECT_FALSE(s.check_expiration());
}

TEST(DBConnection, ServerIsTheDatabaseServerOrABadCast)
{
    // A connection that no database server accepted has none to offer.
    DBConnection unbound;
    EXPECT_THROW(unbound.server(), std::bad_cast);
    test_server other;
    test_connection accepted_elsewhere(other, peer_a);
    EXPECT_THROW(accepted_elsewhere.connection.server(), std::bad_cast);
}

TEST_F(owned_session, SessionThatNeverLoggedInIsNotTakenUpAfterItsConnection)
{
    s.connection_closed(&owner.connection);
    EXPECT_EQ(s.connection(), nullptr);
    EXPECT_FALSE(s.connection_opened(&same_peer.connection));
    EXPECT_EQ(s.connection(), nullptr);
    // Its own first binding was the one it was made with.
    EXPECT_FALSE(s.check_expiration());
}

} // namespace
} // namespace trel::testkit
