// Sessions on their own: what a new session holds, login, connecting to a
// database, client records, access, expiry and the cancel flag.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "error/server_exceptions.h"
#include "rfx/objects/default_object_model.h"
#include "srl/bin/srl_bin.h"
#include "database/CommandObjectModel.h"
#include "server/tests/session_test_support.h"

namespace trel::testkit {
namespace {

TEST(DBSession, NewSessionHoldsNothingAndIdleTransactionNumbers)
{
    const DBSession s;
    EXPECT_FALSE(s.authenticated());
    EXPECT_FALSE(s.connected());
    EXPECT_TRUE(s.user() == ref<DBUser>());
    EXPECT_TRUE(s.client() == ref<DBClient>());
    EXPECT_EQ(s.server(), nullptr);
    EXPECT_EQ(s.model(), nullptr);
    EXPECT_EQ(s.connection(), nullptr);
    EXPECT_EQ(s.pending_result(), nullptr);
    EXPECT_EQ(s.peer_address(), 0u);
    // The expiry cases further down count on this default: they use 899, 900 and 901 seconds
    // without setting a timeout of their own.
    EXPECT_EQ(s.timeout(), 900u);
    EXPECT_EQ(s.created(), 0);
    EXPECT_EQ(s.last_access(), 0);
    EXPECT_TRUE(s.sessionix() == SessionIx(0));
    EXPECT_FALSE(s.check_cancel_flag_no_throw());
    // Neither reading nor writing: the store's searches for the oldest
    // snapshot pass over it.
    EXPECT_EQ(s.read_txid.load(), DBSession::idle_txid);
    EXPECT_EQ(s.write_txid.load(), DBSession::idle_txid);
    // The idle value is the largest 64-bit number, so taking the minimum over all sessions'
    // transaction numbers is never lowered by an idle one.
    EXPECT_EQ(DBSession::idle_txid, ~std::uint64_t(0));
}

TEST(DBSession, InitTakesServerPeerAndTimeFromTheConnection)
{
    // The clock is set before init runs, because init reads the time once for both the creation
    // and the last access.
    test_clock clock(5000);
    test_server server;
    test_connection c(server, peer_b);
    DBSession s;
    s.init(&c.connection);
    // The test server is converted to its SessionServer base first, so that the two addresses are
    // compared as pointers to that base.
    EXPECT_EQ(s.server(), static_cast<SessionServer*>(&server));
    EXPECT_EQ(s.peer_address(), peer_b);
    EXPECT_EQ(s.created(), 5000);
    EXPECT_EQ(s.last_access(), 5000);
    // This has to hold before going on, since the next two lines dereference the pointer. Before
    // init it is null, as the test of a new session shows.
    ASSERT_NE(s.pending_result(), nullptr);
    EXPECT_EQ(s.pending_result()->left(), 0u);
    EXPECT_EQ(s.pending_result()->query_size(), 0u);
    // Not bound yet: binding is the connection's next step.
    EXPECT_EQ(s.connection(), nullptr);
}

// The session never went through init, so its server is null. Both calls report that by an
// exception, unlike a wrong password, for which authenticate returns false.
TEST(DBSession, WithoutAServerNeitherLoginNorConnect)
{
    DBSession s;
    EXPECT_THROW(s.authenticate(user_id("alice"), SessionPwd()), exception_session_not_init);
    EXPECT_THROW(s.connect(database_name("shop")), exception_session_not_init);
}

// Members are built in the order declared: the session needs the connection, which needs the
// server. They are destroyed in reverse, so the session goes while its connection, server and
// database still exist. Keep this order when adding members.
class session_on_connection : public ::testing::Test {
protected:
    test_clock clock;
    server_with_shop world;
    test_connection conn{world.server, peer_a};
    made_session made{conn};
    DBSession& s = made.session;
};

// All cases run in turn on one session, so the accepted one must stay last: after it a further
// login throws instead of returning false.
TEST_F(session_on_connection, LoginTakesTheUserForTheRightProofOnly)
{
    struct login_case {
        const char* name;
        user_id user;
        // A function rather than a value, because a proof is made for one session's id and so has
        // to be built from the session under test.
        std::function<SessionPwd(const made_session&)> proof;
        bool accepted;
    };
    // An id that is not this session's. A proof built on it with the right password must still be
    // refused, which shows that the proof is tied to the session and not to the password alone.
    const obj_id other(0x0123456789abcdefULL);
    const login_case cases[] = {
        {"wrong password", user_id("alice"), [](const made_session& m) { return m.proof("guess"); }, false},
        {"unknown user", user_id("bob"), [](const made_session& m) { return m.proof("secret"); }, false},
        {"proof made for another session", user_id("alice"),
         [&](const made_session&) { return SessionPwd(ref<DBSession>(other), password("secret")); }, false},
        {"empty proof", user_id("alice"), [](const made_session&) { return SessionPwd(); }, false},
        // A refused login leaves the session as it was, so it may be retried.
        {"right proof after refusals", user_id("alice"), [](const made_session& m) { return m.proof("secret"); },
         true},
    };
    ASSERT_TRUE(made.bound);
    for (const login_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.authenticate(c.user, c.proof(made)), c.accepted);
        // The login state can be compared with this case's own result because every earlier case
        // was refused and left the session without a user.
        EXPECT_EQ(s.authenticated(), c.accepted);
    }
    EXPECT_EQ(s.user().ptr_n(), &world.alice);
}

// Both further logins carry a proof that would be right for a new session, so the refusal can come
// only from the session already having a user.
TEST_F(session_on_connection, SecondLoginIsRefusedEvenForAnotherUser)
{
    DBUser bob(user_id("bob"), password("hunter2"));
    world.server.users.emplace(bob.id(), &bob);
    ASSERT_TRUE(s.authenticate(user_id("alice"), made.proof("secret")));
    // Counted after the successful login. If the number is the same after the two refusals, the
    // session refused by itself, before asking the server to check a password.
    const int asked = world.server.logins;
    EXPECT_THROW(s.authenticate(user_id("bob"), made.proof("hunter2")), exception_session_already_authenticated);
    EXPECT_THROW(s.authenticate(user_id("alice"), made.proof("secret")), exception_session_already_authenticated);
    EXPECT_EQ(world.server.logins, asked);
    EXPECT_EQ(s.user().ptr_n(), &world.alice);
}

TEST_F(session_on_connection, ConnectNeedsALoginAndAKnownDatabase)
{
    // Without a login the server is not even asked, so it opens nothing.
    EXPECT_THROW(s.connect(database_name("shop")), exception_objectmodel_not_found);
    EXPECT_EQ(world.server.connects, 0);
    EXPECT_FALSE(s.connected());

    ASSERT_TRUE(s.authenticate(user_id("alice"), made.proof("secret")));
    EXPECT_THROW(s.connect(database_name("attic")), exception_objectmodel_not_found);
    EXPECT_FALSE(s.connected());
    // The failed attempt must leave no registration and no half-made connection behind, or the
    // connect to the known database that follows would be refused as a second one.
    EXPECT_FALSE(world.shop.has_session(s));

    EXPECT_TRUE(s.connect(database_name("shop")));
    EXPECT_TRUE(s.connected());
    EXPECT_EQ(s.database(), &world.shop);
    EXPECT_TRUE(world.shop.has_session(s));
    // Once for the session's life.
    EXPECT_THROW(s.connect(database_name("shop")), exception_session_already_connected);
}

TEST_F(session_on_connection, ClientRecordsOnlyWhenConnected)
{
    EXPECT_TRUE(s.new_client() == ref<DBClient>());
    // A local record will do here because an unconnected session turns it down and does not take
    // ownership. The test of existing records, where the session is connected, allocates its
    // record instead.
    DBClient given;
    EXPECT_TRUE(s.existing_client(ref<DBClient>(&given)) == ref<DBClient>());
    EXPECT_EQ(world.shop.clients(), 0u);

    ASSERT_TRUE(s.authenticate(user_id("alice"), made.proof("secret")));
    ASSERT_TRUE(s.connect(database_name("shop")));
    const ref<DBClient> first = s.new_client();
    ASSERT_NE(first.ptr_n(), nullptr);
    EXPECT_TRUE(first.ptr_t()->clientix() == ClientIx(0));
    EXPECT_EQ(world.shop.clients(), 1u);

    // A second record on the same binding replaces the first, whose index
    // goes back to the database.
    const ref<DBClient> second = s.new_client();
    // Index 0 comes up again only if the first record's index was given back before the new one
    // was taken. In the other order the second record would get index 1.
    EXPECT_TRUE(second.ptr_t()->clientix() == ClientIx(0));
    EXPECT_EQ(world.shop.clients(), 1u);
    EXPECT_TRUE(s.client() == second);
}

TEST_F(session_on_connection, ExistingClientRecordGetsAFreshIndex)
{
    ASSERT_TRUE(s.authenticate(user_id("alice"), made.proof("secret")));
    ASSERT_TRUE(s.connect(database_name("shop")));
    ref<DBClient> own = s.new_client();
    EXPECT_TRUE(own.ptr_t()->clientix() == ClientIx(0));

    // The session's own record named again keeps the record and takes one
    // index, not two.
    const ref<DBClient> again = s.existing_client(own);
    EXPECT_EQ(again.ptr_n(), own.ptr_n());
    EXPECT_TRUE(again.ptr_t()->clientix() == ClientIx(0));
    EXPECT_EQ(world.shop.clients(), 1u);

    // A record from elsewhere replaces it; the session owns it from then on.
    auto* adopted = new DBClient();
    // An index the shop never gave out. It must not survive the adoption: the replaced record
    // frees index 0, and the adopted one is given that instead of keeping 77.
    adopted->clientix(ClientIx(77));
    const ref<DBClient> now = s.existing_client(ref<DBClient>(adopted));
    EXPECT_EQ(now.ptr_n(), adopted);
    EXPECT_TRUE(adopted->clientix() == ClientIx(0));
    EXPECT_EQ(world.shop.clients(), 1u);
}

// The database gives out the smallest free index. With 0, 1 and 2 in use and 1 returned, the next
// client gets 1, and the one after it gets 3.
TEST(DBSession, ClientIndicesOfSessionsAreReusedSmallestFirst)
{
    test_clock clock;
    server_with_shop world;
    test_connection c0(world.server, peer_a), c1(world.server, peer_a), c2(world.server, peer_a),
        c3(world.server, peer_a), c4(world.server, peer_a);
    made_session s0(c0), s1(c1), s2(c2), s3(c3), s4(c4);
    // Logs a session in, connects it and returns the index of its new client record. The checks
    // inside are EXPECT because ASSERT returns without a value, which a lambda returning a number
    // cannot do.
    const auto client_of = [&](made_session& m) {
        EXPECT_TRUE(m.session.authenticate(user_id("alice"), m.proof("secret")));
        EXPECT_TRUE(m.session.connect(database_name("shop")));
        return static_cast<unsigned long>(m.session.new_client().ptr_t()->clientix());
    };
    EXPECT_EQ(client_of(s0), 0ul);
    EXPECT_EQ(client_of(s1), 1ul);
    EXPECT_EQ(client_of(s2), 2ul);
    // The client of index 1 leaves with its connection.
    s1.session.connection_closed(&c1.connection);
    EXPECT_FALSE(world.shop.has_session(s1.session));
    EXPECT_EQ(client_of(s3), 1ul);
    EXPECT_EQ(client_of(s4), 3ul);
}

TEST(DBSession, LocalConnectBindsInProcessWithALoggedInUserAndAClient)
{
    ObjectDB db;
    DBUser internal(DBUser::internal_database_user, password());
    CommandObjectModel model;
    {
        // The inner block ends the session before the database and the model it uses, so that the
        // checks after it see what its destructor gave back.
        DBSession s;
        // A null server is accepted here. One call replaces login, connect and new_client, and the
        // caller supplies the user and the model.
        s.local_connect(nullptr, &db, &internal, &model);
        EXPECT_TRUE(s.authenticated());
        EXPECT_EQ(s.user().ptr_n(), &internal);
        EXPECT_TRUE(s.connected());
        EXPECT_TRUE(db.has_session(s));
        ASSERT_NE(s.client().ptr_n(), nullptr);
        EXPECT_TRUE(s.client().ptr_t()->clientix() == ClientIx(0));
        EXPECT_EQ(s.peer_address(), 0u);
        EXPECT_EQ(s.pending_result(), nullptr);
        EXPECT_EQ(s.model(), &model);
    }
    // Gone with the session: the registration and the client index.
    EXPECT_EQ(db.clients(), 0u);
    // The count is read before this call, since allocating raises it. Getting 0 shows that the
    // session's index was really freed; otherwise the next would be 1.
    EXPECT_EQ(db.alloc_clientix(), ClientIx(0));
}

TEST_F(session_on_connection, AccessRefreshesTheTimeAndChecksThePeer)
{
    struct access_case {
        const char* name;
        std::uint32_t peer; // 0: without a connection
        bool refused;
    };
    test_connection from_b(world.server, peer_b);
    // A second connection from the session's peer, not the one the session is bound to: access
    // compares the address, not the connection.
    test_connection from_a(world.server, peer_a);
    const access_case cases[] = {
        {"the session's peer", peer_a, false},
        {"another peer", peer_b, true},
        {"in-process, without a connection", 0, false},
    };
    std::int64_t t = test_clock::now.load();
    for (const access_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case moves the time on, so a last access left over from the case before cannot pass
        // for a refreshed one.
        t += 10;
        test_clock::now.store(t);
        const DBConnection* via = c.peer == 0 ? nullptr : c.peer == peer_a ? &from_a.connection : &from_b.connection;
        if (c.refused)
            EXPECT_THROW(s.access(via), exception_invalid_session_address);
        else
            EXPECT_NO_THROW(s.access(via));
        // Refreshed before the check, refused or not.
        EXPECT_EQ(s.last_access(), t);
    }
}

// The limit itself still counts as in time. With the last access at 1000 and a timeout of 900, a
// takeover at 1900 succeeds and one at 1901 is refused.
TEST(DBSession, ExpiryAtTheBoundaryIsFinalEvenWhenTheClockGoesBack)
{
    struct expiry_case {
        const char* name;
        std::int64_t idle; // seconds after the last access
        bool resumed;
    };
    const expiry_case cases[] = {
        {"just used", 0, true},
        {"one second before the timeout", 899, true},
        {"at the timeout", 900, true},
        {"one second past it", 901, false},
        {"long past it", 86400, false},
    };
    for (const expiry_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_clock clock(1000);
        server_with_shop world;
        test_connection first(world.server, peer_a), second(world.server, peer_a);
        made_session m(first);
        // The rule of the time since the connection ended is tested below.
        m.session.detached_timeout(10 * 86400);
        ASSERT_TRUE(m.session.authenticate(user_id("alice"), m.proof("secret")));
        // The first connection has to let go before the second may take the session up; otherwise
        // every case would be refused for that reason.
        m.session.connection_closed(&first.connection);

        test_clock::now.store(1000 + c.idle);
        EXPECT_EQ(m.session.connection_opened(&second.connection), c.resumed);
        EXPECT_EQ(m.session.check_expiration(), !c.resumed);
        if (c.resumed) {
            EXPECT_EQ(m.session.connection(), &second.connection);
            continue;
        }
        EXPECT_EQ(m.session.connection(), nullptr);
        // Setting the clock back brings nothing back.
        test_clock::now.store(1000);
        // By the clock the session would now be idle for 0 seconds. It stays expired only because
        // the expiry found earlier is remembered rather than worked out afresh.
        EXPECT_TRUE(m.session.check_expiration());
        EXPECT_FALSE(m.session.connection_opened(&second.connection));
    }
}

// However recently it was used, a session is taken up again only within
// the detached timeout after its connection let it go; a connection that
// takes it up in time starts the count anew when it ends.
TEST(DBSession, SessionLetGoExpiresTheDetachedTimeoutAfterItsConnectionEnded)
{
    struct detached_case {
        const char* name;
        std::int64_t after_close; // seconds after the connection ended
        bool resumed;
    };
    const detached_case cases[] = {
        {"at once", 0, true},
        {"at the detached timeout", 60, true},
        {"one second past it", 61, false},
    };
    for (const detached_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_clock clock(1000);
        server_with_shop world;
        test_connection first(world.server, peer_a), second(world.server, peer_a), third(world.server, peer_a);
        made_session m(first);
        EXPECT_EQ(m.session.detached_timeout(), DBSession::default_detached_timeout);
        ASSERT_TRUE(m.session.authenticate(user_id("alice"), m.proof("secret")));
        // Used until it was let go, long after it was made.
        test_clock::now.store(1500);
        // This access moves the idle limit to 2400, far beyond the times tried in the table, so a
        // refusal at 1561 can come only from the detached timeout of 60 seconds.
        m.session.access(&first.connection);
        m.session.connection_closed(&first.connection);
        // Bound, a session is never refused for the time since a connection
        // ended.
        EXPECT_FALSE(m.session.check_expiration());

        test_clock::now.store(1500 + c.after_close);
        EXPECT_EQ(m.session.connection_opened(&second.connection), c.resumed);
        EXPECT_EQ(m.session.check_expiration(), !c.resumed);
        if (!c.resumed)
            continue;
        // Held again, then let go again: the count starts from then.
        test_clock::now.store(1500 + c.after_close + 200);
        // At least 200 seconds have passed since the first connection ended, well over 60, but the
        // session is held again and so that time does not count.
        EXPECT_FALSE(m.session.check_expiration());
        m.session.connection_closed(&second.connection);
        // Exactly 60 seconds after the second connection let go, but 260 or more after the first
        // did. The takeover succeeds only if the count was started anew.
        test_clock::now.store(1500 + c.after_close + 260);
        EXPECT_TRUE(m.session.connection_opened(&third.connection));
        m.session.connection_closed(&third.connection);
    }
}

TEST_F(session_on_connection, EveryAccessPutsExpiryOff)
{
    const std::int64_t t = test_clock::now.load();
    // The rule of the time since the connection ended is tested above.
    s.detached_timeout(10 * 86400);
    ASSERT_TRUE(s.authenticate(user_id("alice"), made.proof("secret")));
    test_clock::now.store(t + 800);
    s.access(&conn.connection);
    s.connection_closed(&conn.connection);
    // 900 seconds after the access at t + 800, just within the timeout, but 1700 after the session
    // was made. Without the access it would have expired.
    test_clock::now.store(t + 1700);
    test_connection again(world.server, peer_a);
    EXPECT_TRUE(s.connection_opened(&again.connection));
}

TEST(DBSession, CancelFlagIsSetByAnInterruptAndClearedBeforeTheNextRequest)
{
    DBSession s;
    EXPECT_NO_THROW(s.check_cancel_flag());
    s.cancel_current_operation();
    EXPECT_TRUE(s.check_cancel_flag_no_throw());
    // The throwing check leaves the flag set, so every later check in the same operation stops
    // too, until clear_cancel_flag is called.
    EXPECT_THROW(s.check_cancel_flag(), exception_operation_cancelled);
    // Nothing but the owner's next request clears it.
    EXPECT_TRUE(s.check_cancel_flag_no_throw());
    s.clear_cancel_flag();
    EXPECT_FALSE(s.check_cancel_flag_no_throw());
    EXPECT_NO_THROW(s.check_cancel_flag());
}

TEST(DBSession, WrittenSessionCarriesItsIdentityAndTwoReferencesOnly)
{
    const auto& members = DBSession::kmv_class.get_members();
    // Must hold before the two lines that index the members. A member added to the class
    // description is written with each session, and this count then fails.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->name().text(), "_user");
    EXPECT_EQ(members[1]->name().text(), "_client");

    test_clock clock(4242);
    server_with_shop world;
    test_connection c(world.server, peer_a);
    made_session m(c);
    // Login, connect and client record come first so that both references are set. With unset
    // ones, the comparisons after reading would prove nothing.
    ASSERT_TRUE(m.session.authenticate(user_id("alice"), m.proof("secret")));
    ASSERT_TRUE(m.session.connect(database_name("shop")));
    const ref<DBClient> client = m.session.new_client();

    default_object_model writer;
    srl_bin out(writer);
    std::ostringstream bytes;
    out.externalize_graph(bytes, DBSession::kmv_class, &m.session);

    // A model of its own for reading, so that the result does not lean on objects the writing
    // model already knows.
    default_object_model reader;
    srl_bin in(reader);
    std::istringstream is(bytes.str());
    void* read = nullptr;
    in.internalize_graph(is, DBSession::kmv_class, &read);
    // Reading creates the session and hands back a bare pointer. The cast fits because the same
    // class description was passed in, and the unique_ptr takes over deleting it.
    std::unique_ptr<DBSession> back(static_cast<DBSession*>(read));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->user().object_id(), m.session.user().object_id());
    // Equal ids alone would also be found if both references were unset, so each is checked
    // against the id that stands for none as well.
    EXPECT_NE(back->user().object_id(), obj_id::na());
    EXPECT_EQ(back->client().object_id(), client.object_id());
    EXPECT_NE(back->client().object_id(), obj_id::na());
    // Nothing else travels.
    EXPECT_EQ(back->created(), 0);
    EXPECT_EQ(back->peer_address(), 0u);
    EXPECT_FALSE(back->connected());
}

} // namespace
} // namespace trel::testkit
