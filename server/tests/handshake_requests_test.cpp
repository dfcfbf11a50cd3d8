// The requests that open and end a conversation, spoken raw over loopback TCP
// to a real database server with its catalogue in a temporary directory: the
// whole handshake, its refusals, client indices, peer details, interrupts
// from a side connection, the stop request, and sessions that never log in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/Queue.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/password.h"
#include "error/VersionInfo.h"
#include "error/server_exceptions.h"
#include "platform/streamtools/socket_exceptions.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "catalogue/db_property.h"
#include "protocol/admin/CmdSetDatabaseProperty.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/session/CmdNewClient.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/session/CmdPeerDetails.h"
#include "protocol/queues/CmdQueueOpen.h"
#include "protocol/queues/CmdQueuePopObject.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/session/CmdUseExistingClient.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/protocol_classes.h"
#include "protocol/session/ResponseNewClient.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "rfx/objects/object_list.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "server/tests/queue_loop_test_support.h"
#include "platform/filepath.h"
#include "treld/tests/process_harness.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "testing/temp_dir.h"

namespace handshake_requests_test {

using namespace trel;
using namespace std::chrono_literals;
using looptest::class_of;
using looptest::raw_client;
using looptest::wait_for;

// What a reply says: its class, or for a failure reply the exception it
// carries, raised again as the client raises it.
std::string outcome(const ResponseSessionBase* reply)
{
    const auto* failure = dynamic_cast<const ResponseFailedException*>(reply);
    if (!failure)
        return class_of(reply);
    try {
        failure->rethrow();
    } catch (const exception_session_already_authenticated&) {
        return "already authenticated";
    } catch (const exception_session_already_connected&) {
        return "already connected";
    } catch (const exception_objectmodel_not_found&) {
        return "database not found";
    } catch (const exception_invalid_session_id&) {
        return "invalid session id";
    } catch (const exception_invalid_session_address&) {
        return "invalid session address";
    } catch (const exception_session_already_in_use&) {
        return "too many sessions";
    } catch (const exception_access_refused&) {
        return "access refused";
    } catch (const std::exception& e) {
        return std::string("other: ") + typeid(e).name() + " " + e.what();
    }
    return "nothing raised";
}

// The server's session of that id; null when there is none.
DBSession* session_of(const ref<DBSession>& named)
{
    const obj_ref found = object_list::instance().object(named.object_id());
    if (found.cls() != &DBSession::kmv_class)
        return nullptr;
    return static_cast<DBSession*>(found.ptr());
}

// The client index of the session's client record; none without a record.
ClientIx client_index(const ref<DBSession>& named)
{
    const DBSession* s = session_of(named);
    const DBClient* client = s ? s->client().ptr_t() : nullptr;
    return client ? client->clientix() : ClientIx::none;
}

std::set<srl_id> serializer_ids_of(ObjectDB& db)
{
    std::lock_guard lock(db.catalogue_mutex());
    std::set<srl_id> ids;
    db.object_types()->srl_reg().srl_ids(ids);
    return ids;
}

// One connection and the session it made.
struct conversation {
    explicit conversation(long port) : client(port)
    {
        const auto made = client.exchange(CmdCreateSession());
        if (class_of(made.get()) != "trel::ResponseSuccess")
            throw std::runtime_error("no session: " + class_of(made.get()));
        session = looptest::named(*made);
    }
    std::unique_ptr<ResponseSessionBase> exchange(const Cmd& request) { return client.exchange(request); }
    std::string said(const Cmd& request) { return outcome(exchange(request).get()); }

    // Login and connect, each expected to pass.
    void open(const std::string& user, const std::string& clear, const std::string& db)
    {
        ASSERT_EQ(said(CmdLogin(session, user_id(user), password(clear))), "trel::ResponseSuccess");
        ASSERT_EQ(said(CmdConnect(session, database_name(db))), "trel::ResponseConnect");
    }
    // The whole handshake up to the client record; its client reference.
    ref<DBClient> registered(const std::string& user, const std::string& clear, const std::string& db)
    {
        open(user, clear, db);
        const auto reply = exchange(CmdNewClient(session));
        const auto* made = dynamic_cast<const ResponseNewClient*>(reply.get());
        EXPECT_NE(made, nullptr) << outcome(reply.get());
        // Only the id is kept, as a client keeps it.
        return made ? ref<DBClient>(made->client().object_id()) : ref<DBClient>();
    }

    raw_client client;
    ref<DBSession> session;
};

// A server directory with root (password "toor") and, on the running server,
// the group "staff" with its user "alice" (password "wonder"), and the
// databases "shop" and "vault" of root's group and "lounge" of staff.
class HandshakeRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        DOMServerFactory::create_server(dir / "server");
        start(connection_limits());
        ASSERT_TRUE(server->stopped()) << "the first start stops";
        server->set_root_password(password("toor"));
        stop();
        start(limits);
        auto staff = std::make_unique<DBGroup>(group_id("staff"));
        ASSERT_TRUE(server->add_group(staff));
        auto alice = std::make_unique<DBUser>(user_id("alice"), password("wonder"));
        alice->add_group(ref<DBGroup>(server->get_group(group_id("staff"))));
        ASSERT_TRUE(server->add_user(alice));
        for (const auto& [name, group] : {std::pair{"shop", "root"}, {"vault", "root"}, {"lounge", "staff"}}) {
            auto def = std::make_unique<ServerDefinition::DatabaseDefinition>(
                database_name(name), dir / "unused", server->get_serverdef()->server_cache_management.get());
            def->add_group(server->get_group(group_id(group)));
            ASSERT_TRUE(server->create_odb(def)) << name;
        }
    }
    void TearDown() override { stop(); }

    void start(const connection_limits& with)
    {
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, directory(dir / "server"),
                                                          directory(dir / "databases"),
                                                          std::set<DatabaseServer::startup_options>(), with);
        });
    }
    void stop()
    {
        servertest::stop_server(server, accept);
    }
    // Whether the accept loop ended of itself; joins it then.
    bool accept_loop_ends()
    {
        if (!wait_for([this] { return server->stopped(); }))
            return false;
        accept.join();
        return true;
    }
    ObjectDB* opened(const std::string& name) const
    {
        const auto open = server->doms();
        const auto it = open.find(database_name(name));
        return it == open.end() ? nullptr : it->second;
    }
    bool accepts_new_conversations()
    {
        try {
            conversation probe(port);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    testkit::temp_dir dir;
    connection_limits limits;
    long port = 0;
    std::unique_ptr<DatabaseServer> server;
    std::thread accept;
};

TEST_F(HandshakeRequests, RootGoesThroughTheWholeHandshakeOnTheServerDatabase)
{
    conversation c(port);
    // Asked again on the same connection, the session is the same one.
    const auto again = c.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(again.get()), "trel::ResponseSuccess");
    EXPECT_EQ(again->session().object_id(), c.session.object_id());

    c.open("root", "toor", "trel::server");
    const auto made = c.exchange(CmdNewClient(c.session));
    const auto* client = dynamic_cast<const ResponseNewClient*>(made.get());
    ASSERT_NE(client, nullptr) << outcome(made.get());
    EXPECT_EQ(made->session().object_id(), c.session.object_id());
    const DBSession* held = session_of(c.session);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->client().ptr_t(), nullptr);
    EXPECT_EQ(client->client().object_id(), held->client().object_id());
    EXPECT_NE(client_index(c.session), ClientIx::none);

    ObjectDB* own = opened("trel::server");
    ASSERT_NE(own, nullptr);
    // Twice, as the client library sends it: the first with what this
    // program holds, the second with nothing; the record keeps the second.
    const CmdPeerDetails full(c.session);
    ASSERT_FALSE(full.peer_details().serializer_ids().empty());
    // The request has no setter for its details: they are emptied in place.
    CmdPeerDetails empty(c.session);
    const_cast<PeerDetails&>(empty.peer_details()) = PeerDetails();
    for (const CmdPeerDetails* details : {&full, static_cast<const CmdPeerDetails*>(&empty)}) {
        const auto reply = c.exchange(*details);
        const auto* peer = dynamic_cast<const ResponsePeerDetails*>(reply.get());
        ASSERT_NE(peer, nullptr) << outcome(reply.get());
        EXPECT_TRUE(peer->peer_details().serializer_ids() == serializer_ids_of(*own));
        EXPECT_EQ(peer->peer_details().version(), VersionInfo::version().long_desc());
        EXPECT_TRUE(held->client().ptr_t()->client_details().serializer_ids() ==
                    details->peer_details().serializer_ids());
    }

    const obj_id definition = own->get_objid(ServerDefinition::instance_name);
    ASSERT_NE(definition, obj_id::null());
    const auto status = c.exchange(CmdObjectStatus(c.session, {CmdObjectStatus::ClientInfo(definition, 0, 0)}));
    const auto* stored = dynamic_cast<const ResponseObjectStatus*>(status.get());
    ASSERT_NE(stored, nullptr) << outcome(status.get());
    const auto& listed = stored->server_status();
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& s) { return s.id == definition; });
    ASSERT_NE(it, listed.end());
    EXPECT_GT(it->server_version, 0);
}

// Each script runs on a connection of its own whose session was just made;
// every step is answered as written, and the connection serves on.
TEST_F(HandshakeRequests, RefusedStepsAnswerAndLeaveTheSessionAsItWas)
{
    conversation someone_else(port);
    const ref<DBSession> other = someone_else.session;
    // A step sends one request and tells what came back.
    using step_fn = std::function<std::string(conversation&)>;
    const auto sending = [](std::function<Cmd*(const ref<DBSession>&)> make) -> step_fn {
        return [make](conversation& c) {
            const std::unique_ptr<Cmd> request(make(c.session));
            return c.said(*request);
        };
    };
    const auto login = [&](const std::string& user, const std::string& clear) {
        return sending([=](const ref<DBSession>& s) { return new CmdLogin(s, user_id(user), password(clear)); });
    };
    // The right password, but the proof made for another session's id in
    // place of the session's own.
    const step_fn login_with_foreign_proof = [&](conversation& c) {
        std::string bytes = raw_client::bytes_of(CmdLogin(c.session, user_id("root"), password("toor")));
        const std::string own = SessionPwd(c.session, password("toor")).proof().text();
        const std::size_t at = bytes.find(own);
        if (at == std::string::npos || bytes.find(own, at + 1) != std::string::npos)
            return std::string("proof not found once in the request");
        bytes.replace(at, own.size(), SessionPwd(other, password("toor")).proof().text());
        if (!c.client.send_bytes(bytes))
            return std::string("not sent");
        return outcome(c.client.receive().get());
    };
    const auto connect = [&](const std::string& name) {
        return sending([=](const ref<DBSession>& s) { return new CmdConnect(s, database_name(name)); });
    };
    const step_fn new_client = sending([](const ref<DBSession>& s) { return new CmdNewClient(s); });
    const step_fn peer_details = sending([](const ref<DBSession>& s) { return new CmdPeerDetails(s); });
    struct step {
        step_fn run;
        const char* answer;
    };
    struct script {
        const char* what;
        std::vector<step> steps;
    };
    const script scripts[] = {
        {"a wrong password is refused and the login may be tried again",
         {{login("root", "wrong"), "trel::ResponseFailed"},
          {new_client, "trel::ResponseFailed"},
          {login("root", "toor"), "trel::ResponseSuccess"}}},
        {"an unknown user is refused",
         {{login("nobody", "toor"), "trel::ResponseFailed"}, {connect("shop"), "trel::ResponseFailed"}}},
        {"a proof made for another session is refused",
         {{login_with_foreign_proof, "trel::ResponseFailed"},
          {new_client, "trel::ResponseFailed"},
          {login("root", "toor"), "trel::ResponseSuccess"}}},
        {"a second login raises and the session stays logged in",
         {{login("root", "toor"), "trel::ResponseSuccess"},
          {login("root", "toor"), "already authenticated"},
          {login("alice", "wonder"), "already authenticated"},
          {connect("shop"), "trel::ResponseConnect"}}},
        {"an unknown database raises and a later connect succeeds",
         {{login("root", "toor"), "trel::ResponseSuccess"},
          {connect("nowhere"), "database not found"},
          {peer_details, "trel::ResponseFailed"},
          {connect("shop"), "trel::ResponseConnect"},
          {peer_details, "trel::ResponsePeerDetails"}}},
        {"a database none of the user's groups opens raises",
         {{login("alice", "wonder"), "trel::ResponseSuccess"},
          {connect("vault"), "database not found"},
          {connect("lounge"), "trel::ResponseConnect"}}},
        {"a second connect raises and the first database stays",
         {{login("root", "toor"), "trel::ResponseSuccess"},
          {connect("shop"), "trel::ResponseConnect"},
          {connect("trel::server"), "already connected"},
          {connect("nowhere"), "already connected"}}},
        {"a connect before the login is refused",
         {{connect("vault"), "trel::ResponseFailed"}, {connect("trel::server"), "trel::ResponseFailed"}}},
        {"a new client before the login is refused", {{new_client, "trel::ResponseFailed"}}},
        {"peer details before any connect are refused",
         {{peer_details, "trel::ResponseFailed"},
          {login("root", "toor"), "trel::ResponseSuccess"},
          {peer_details, "trel::ResponseFailed"}}},
    };
    for (const script& sc : scripts) {
        SCOPED_TRACE(sc.what);
        conversation c(port);
        for (std::size_t i = 0; i < sc.steps.size(); ++i)
            EXPECT_EQ(sc.steps[i].run(c), sc.steps[i].answer) << "step " << i;
        EXPECT_EQ(c.said(CmdCreateSession()), "trel::ResponseSuccess") << "the connection serves on";
    }
    // Refused connects opened nothing; the one database that was connected
    // to is open.
    EXPECT_EQ(opened("vault"), nullptr);
    EXPECT_NE(opened("shop"), nullptr);
    // The second connect left the session on the first database: its peer
    // details are the shop's.
    conversation c(port);
    c.open("root", "toor", "shop");
    EXPECT_EQ(c.said(CmdConnect(c.session, database_name("trel::server"))), "already connected");
    const auto reply = c.exchange(CmdPeerDetails(c.session));
    const auto* peer = dynamic_cast<const ResponsePeerDetails*>(reply.get());
    ASSERT_NE(peer, nullptr) << outcome(reply.get());
    EXPECT_TRUE(peer->peer_details().serializer_ids() == serializer_ids_of(*opened("shop")));
    EXPECT_EQ(session_of(c.session)->database(), opened("shop"));
}

// Clients of one database get distinct indices, one more each; a freed
// index goes to the next client before any new one, the smallest first.
TEST_F(HandshakeRequests, ClientIndicesAreDistinctAndFreedOnesAreHandedOutFirst)
{
    std::vector<std::unique_ptr<conversation>> c;
    std::vector<ClientIx> ix;
    for (int i = 0; i < 3; ++i) {
        c.push_back(std::make_unique<conversation>(port));
        ASSERT_NE(c.back()->registered("root", "toor", "shop").object_id(), obj_id::null());
        ix.push_back(client_index(c.back()->session));
        ASSERT_NE(ix.back(), ClientIx::none);
    }
    EXPECT_EQ(ix[1], ClientIx(ix[0] + 1));
    EXPECT_EQ(ix[2], ClientIx(ix[1] + 1));
    ObjectDB& shop = *opened("shop");
    const std::size_t in_use = shop.clients();

    // The last and the first connection close: both indices are freed.
    c[2].reset();
    c[0].reset();
    ASSERT_TRUE(wait_for([&] { return shop.clients() == in_use - 2; }));
    std::vector<ClientIx> later;
    for (int i = 0; i < 3; ++i) {
        c.push_back(std::make_unique<conversation>(port));
        c.back()->registered("root", "toor", "shop");
        later.push_back(client_index(c.back()->session));
    }
    EXPECT_EQ(later, (std::vector<ClientIx>{ix[0], ix[2], ClientIx(ix[2] + 1)}));

    // A new client record on the same session gives the old index back
    // before it takes one.
    conversation& last = *c.back();
    const obj_id first_record = session_of(last.session)->client().object_id();
    const auto again = last.exchange(CmdNewClient(last.session));
    ASSERT_NE(dynamic_cast<const ResponseNewClient*>(again.get()), nullptr) << outcome(again.get());
    EXPECT_NE(static_cast<const ResponseNewClient&>(*again).client().object_id(), first_record);
    EXPECT_EQ(client_index(last.session), ClientIx(ix[2] + 1));
    EXPECT_EQ(shop.clients(), in_use + 1);
}

// The record a session holds is taken up again with a fresh index; a
// record the session does not hold is refused and changes nothing.
TEST_F(HandshakeRequests, OnlyTheSessionsOwnClientRecordIsUsedAgain)
{
    conversation a(port);
    const ref<DBClient> a_record = a.registered("root", "toor", "shop");
    conversation b(port);
    const ref<DBClient> b_record = b.registered("root", "toor", "shop");
    conversation logged_in_only(port);
    ASSERT_EQ(logged_in_only.said(CmdLogin(logged_in_only.session, user_id("root"), password("toor"))),
              "trel::ResponseSuccess");
    conversation fresh(port);
    const ClientIx a_ix = client_index(a.session);
    const ClientIx b_ix = client_index(b.session);
    ObjectDB& shop = *opened("shop");
    const std::size_t in_use = shop.clients();
    struct use_case {
        const char* what;
        conversation& who;
        ref<DBClient> record;
        const char* answer;
    };
    const use_case cases[] = {
        {"another session's record", a, b_record, "trel::ResponseFailed"},
        {"a record nobody holds", a, ref<DBClient>(obj_id(0x5EED)), "trel::ResponseFailed"},
        {"no record", a, ref<DBClient>(), "trel::ResponseFailed"},
        {"a session not logged in", fresh, a_record, "trel::ResponseFailed"},
        {"a session connected to no database", logged_in_only, a_record, "trel::ResponseFailed"},
        {"its own record", a, a_record, "trel::ResponseNewClient"},
    };
    for (const use_case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = c.who.exchange(CmdUseExistingClient(c.who.session, c.record));
        EXPECT_EQ(outcome(reply.get()), c.answer);
        if (const auto* used = dynamic_cast<const ResponseNewClient*>(reply.get())) {
            EXPECT_EQ(used->client().object_id(), a_record.object_id());
        }
        EXPECT_EQ(client_index(a.session), a_ix);
        EXPECT_EQ(client_index(b.session), b_ix);
        EXPECT_EQ(shop.clients(), in_use);
        EXPECT_EQ(session_of(a.session)->client().object_id(), a_record.object_id());
    }
}

// Each database answers with its own serializers: the shop learns a class
// the server's database never sees.
TEST_F(HandshakeRequests, PeerDetailsListTheConnectedDatabasesSerializers)
{
    {
        cataloguetest::client writer(
            new odb("127.0.0.1", int(port), database_name("shop"), user_id("root"), password("toor")));
        cataloguetest::commit_chain(*writer, "chain", cataloguetest::sample_chain());
    }
    std::set<srl_id> answered[2];
    const char* databases[2] = {"shop", "trel::server"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(databases[i]);
        conversation c(port);
        c.registered("root", "toor", databases[i]);
        const auto reply = c.exchange(CmdPeerDetails(c.session));
        const auto* peer = dynamic_cast<const ResponsePeerDetails*>(reply.get());
        ASSERT_NE(peer, nullptr) << outcome(reply.get());
        answered[i] = peer->peer_details().serializer_ids();
        EXPECT_TRUE(answered[i] == serializer_ids_of(*opened(databases[i])));
        EXPECT_EQ(peer->peer_details().version(), VersionInfo::version().long_desc());
    }
    const srl_bin_node_class* chain =
        srl_bin_reg::instance().get_srl(cataloguetest::chain_part::kmv_class.clsid());
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(answered[0].contains(chain->id()));
    EXPECT_FALSE(answered[1].contains(chain->id()));
}

// Whether the session is in the middle of a request on its own connection.
bool running_a_request(DBSession& s)
{
    if (!s.turn_mutex().try_lock())
        return true;
    s.turn_mutex().unlock();
    return false;
}

// The reply to one request sent from another loopback address than the one
// the server's other clients come from; null when nothing came back.
std::unique_ptr<ResponseSessionBase> exchange_from(const char* address, long port, const Cmd& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    std::unique_ptr<ResponseSessionBase> reply;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string bytes = raw_client::bytes_of(request);
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
            try {
                streamtools::isockstream in(fd);
                prototest::wire_model model;
                srl_bin reader(model);
                reply = read_reply(reader, in);
            } catch (const std::exception&) {
            }
        }
    }
    ::close(fd);
    return reply;
}

obj_id queue_named(conversation& c, const std::string& name)
{
    const auto reply = c.exchange(CmdQueueOpen(c.session, queue_id(name)));
    const auto* open = dynamic_cast<const ResponseQueueOpen*>(reply.get());
    if (!open) {
        ADD_FAILURE() << "queue open answered " << outcome(reply.get());
        return obj_id::null();
    }
    return open->queue().object_id();
}

// While a pop waits on the session's own connection, an interrupt from a
// side connection is answered there; the pop goes on and ends as it would
// have, with the session still on its connection, and the session's next
// request clears the flag.
TEST_F(HandshakeRequests, InterruptFromASideConnectionLeavesTheRunningRequestAlone)
{
    {
        cataloguetest::client writer(
            new odb("127.0.0.1", int(port), database_name("shop"), user_id("root"), password("toor")));
        cataloguetest::commit_chain(*writer, "chain", cataloguetest::sample_chain());
    }
    ObjectDB& shop = *opened("shop");
    const obj_id head = shop.get_objid(object_name("chain.0"));
    ASSERT_NE(head, obj_id::null());

    conversation owner(port);
    owner.registered("root", "toor", "shop");
    const obj_id jobs = queue_named(owner, "jobs");
    DBSession& s = *session_of(owner.session);
    // The queue open's turn may still hold the session for a moment after
    // its reply went out: the pop's turn is the next one to hold it.
    ASSERT_TRUE(wait_for([&] { return !running_a_request(s); }));
    ASSERT_TRUE(owner.client.send(CmdQueuePopObject(owner.session, ref<Queue>(jobs))));
    ASSERT_TRUE(wait_for([&] { return running_a_request(s); }));
    EXPECT_FALSE(s.check_cancel_flag_no_throw());

    {
        raw_client side(port);
        ASSERT_EQ(outcome(side.exchange(CmdLogin(owner.session, user_id("root"), password("toor"))).get()),
                  "trel::ResponseSuccess");
        const auto reply = side.exchange(CmdInterruptCommand(owner.session));
        EXPECT_EQ(outcome(reply.get()), "trel::ResponseInterrupted");
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->session().object_id(), owner.session.object_id());
    }
    EXPECT_TRUE(s.check_cancel_flag_no_throw());
    EXPECT_TRUE(running_a_request(s));
    EXPECT_TRUE(wait_for([&] { return server->connection_count() == 1; })) << "the side connection ended alone";

    // The pop takes what is pushed next, as an uninterrupted one does.
    shop.open_queue(queue_id("jobs"))->push(head);
    queuetest::keeping_model records;
    auto popped = owner.client.receive();
    auto* object = dynamic_cast<ResponseObject*>(popped.get());
    ASSERT_NE(object, nullptr) << outcome(popped.get());
    object->post_recv(records, owner.client.in());
    EXPECT_EQ(object->object_id(), head);
    const auto* part = static_cast<const cataloguetest::chain_part*>(records.find(head).ptr());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->name, "head");
    EXPECT_TRUE(s.check_cancel_flag_no_throw()) << "nothing but the next request clears it";

    EXPECT_EQ(owner.said(CmdCreateSession()), "trel::ResponseSuccess");
    EXPECT_FALSE(s.check_cancel_flag_no_throw());
    EXPECT_NE(s.connection(), nullptr);
}

// Who may interrupt a session: only a request naming a logged-in session,
// from the session's own peer address, on a connection logged in as it. A
// refused interrupt, like any request naming the session from elsewhere,
// leaves the flag and the session's owner alone.
TEST_F(HandshakeRequests, InterruptsOfSessionsNotLoggedInOrFromElsewhereAreRefused)
{
    conversation logged_in(port);
    logged_in.open("root", "toor", "shop");
    conversation never_logged_in(port);
    struct interrupt_case {
        const char* what;
        std::function<std::unique_ptr<ResponseSessionBase>()> send;
        conversation* target;
        const char* answer;
    };
    const auto from_side = [this](const ref<DBSession>& s) {
        return [this, s] { return raw_client(port).exchange(CmdInterruptCommand(s)); };
    };
    const auto from_side_logged_in = [this](const ref<DBSession>& s) {
        return [this, s] {
            raw_client side(port);
            const auto login = side.exchange(CmdLogin(s, user_id("root"), password("toor")));
            EXPECT_EQ(outcome(login.get()), "trel::ResponseSuccess");
            return side.exchange(CmdInterruptCommand(s));
        };
    };
    const interrupt_case cases[] = {
        {"a session that never logged in, from a side connection", from_side(never_logged_in.session),
         &never_logged_in, "invalid session address"},
        {"a session that never logged in, on its own connection",
         [&] { return never_logged_in.exchange(CmdInterruptCommand(never_logged_in.session)); }, &never_logged_in,
         "trel::ResponseFailed"},
        {"a session id nobody made", from_side(ref<DBSession>(obj_id(0xBADC0FFEE))), nullptr, "invalid session id"},
        {"a logged-in session, from another address",
         [&] { return exchange_from("127.0.0.2", port, CmdInterruptCommand(logged_in.session)); }, &logged_in,
         "invalid session address"},
        {"an ordinary request naming a logged-in session, from another address",
         [&] { return exchange_from("127.0.0.2", port, CmdNewClient(logged_in.session)); }, &logged_in,
         "invalid session address"},
        {"a logged-in session, from a side connection that did not log in as it", from_side(logged_in.session),
         &logged_in, "invalid session address"},
        {"a logged-in session at rest, from a side connection logged in as it", from_side_logged_in(logged_in.session),
         &logged_in, "trel::ResponseInterrupted"},
    };
    for (const interrupt_case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = c.send();
        EXPECT_EQ(outcome(reply.get()), c.answer);
        if (!c.target)
            continue;
        DBSession& s = *session_of(c.target->session);
        const bool interrupted = std::string(c.answer) == "trel::ResponseInterrupted";
        EXPECT_EQ(s.check_cancel_flag_no_throw(), interrupted);
        // The owner keeps its session; its next request clears the flag.
        EXPECT_EQ(c.target->said(CmdCreateSession()), "trel::ResponseSuccess");
        EXPECT_FALSE(s.check_cancel_flag_no_throw());
        EXPECT_TRUE(wait_for([&] { return server->connection_count() == 2; }));
    }
}

// A stranger on the victim's own address names the victim's session, while
// the victim's connection is idle, while it runs a request, and after it has
// gone: every request, the interrupt and a login without the password are
// refused, and the victim goes on (or, once gone, comes back with its login).
TEST_F(HandshakeRequests, AStrangerNamingASessionFromItsAddressIsRefusedAndTheVictimGoesOn)
{
    {
        cataloguetest::client writer(
            new odb("127.0.0.1", int(port), database_name("shop"), user_id("root"), password("toor")));
        cataloguetest::commit_chain(*writer, "chain", cataloguetest::sample_chain());
    }
    const obj_id head = opened("shop")->get_objid(object_name("chain.0"));
    ASSERT_NE(head, obj_id::null());
    enum class victim_state { idle, busy, gone };
    for (const victim_state state : {victim_state::idle, victim_state::busy, victim_state::gone}) {
        SCOPED_TRACE(state == victim_state::idle ? "idle" : state == victim_state::busy ? "busy" : "gone");
        auto victim = std::make_unique<conversation>(port);
        victim->registered("root", "toor", "shop");
        const ref<DBSession> named = victim->session;
        DBSession& s = *session_of(named);
        const obj_id jobs = queue_named(*victim, "jobs");
        ASSERT_TRUE(wait_for([&] { return !running_a_request(s); }));
        if (state == victim_state::busy) {
            ASSERT_TRUE(victim->client.send(CmdQueuePopObject(named, ref<Queue>(jobs))));
            ASSERT_TRUE(wait_for([&] { return running_a_request(s); }));
        } else if (state == victim_state::gone) {
            victim.reset();
            ASSERT_TRUE(wait_for([&] { return s.connection() == nullptr; }));
        }

        raw_client stranger(port);
        const std::pair<std::string, std::unique_ptr<Cmd>> attempts[] = {
            {"invalid session address", std::make_unique<CmdNewClient>(named)},
            {"invalid session address", std::make_unique<CmdQueuePopObject>(named, ref<Queue>(jobs))},
            {"invalid session address", std::make_unique<CmdInterruptCommand>(named)},
            {"trel::ResponseFailed", std::make_unique<CmdLogin>(named, user_id("root"), password("guess"))},
            {"invalid session address", std::make_unique<CmdObjectStatus>(named, std::vector<CmdObjectStatus::ClientInfo>())},
        };
        for (const auto& [answer, request] : attempts) {
            EXPECT_EQ(outcome(stranger.exchange(*request).get()), answer);
            EXPECT_FALSE(s.check_cancel_flag_no_throw());
        }
        EXPECT_EQ(s.connection() != nullptr, state != victim_state::gone);

        if (state == victim_state::busy) {
            // The pop goes on and ends as it would have.
            opened("shop")->open_queue(queue_id("jobs"))->push(head);
            auto popped = victim->client.receive();
            EXPECT_EQ(outcome(popped.get()), "trel::ResponseObject");
            queuetest::keeping_model records;
            if (auto* object = dynamic_cast<ResponseObject*>(popped.get()))
                object->post_recv(records, victim->client.in());
        }
        if (state == victim_state::gone) {
            // Its owner comes back on a new connection with its login.
            raw_client back(port);
            ASSERT_EQ(outcome(back.exchange(CmdLogin(named, user_id("root"), password("toor"))).get()),
                      "trel::ResponseSuccess");
            EXPECT_EQ(outcome(back.exchange(CmdPeerDetails(named)).get()), "trel::ResponsePeerDetails");
            EXPECT_NE(s.connection(), nullptr);
            continue;
        }
        EXPECT_EQ(outcome(victim->exchange(CmdPeerDetails(named)).get()), "trel::ResponsePeerDetails");
        EXPECT_NE(s.connection(), nullptr);
    }
}

// A stranger who tries to log in as another client's session to interrupt
// it is refused at once, however long another request holds the server's
// catalogue (a database being loaded, a catalogue change): refusing needs
// no wait. The interrupt that follows is refused at once as well.
TEST_F(HandshakeRequests, AStrangersRefusedLoginIsAnsweredWhileTheCatalogueIsBusy)
{
    conversation victim(port);
    victim.open("root", "toor", "shop");
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        std::lock_guard catalogue(server->server_mutex());
        std::unique_lock lock(m);
        held = true;
        changed.notify_all();
        changed.wait_for(lock, 60s, [&] { return release; });
    });
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return held; });
    }
    const auto answered_while_held = [&](raw_client& c, const Cmd& request) {
        if (!c.send(request))
            return std::string("not sent");
        pollfd p{c.fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return std::string("no answer while the catalogue was busy");
        return outcome(c.receive().get());
    };
    raw_client stranger(port);
    EXPECT_EQ(answered_while_held(stranger, CmdLogin(victim.session, user_id("root"), password("guess"))),
              "trel::ResponseFailed");
    EXPECT_EQ(answered_while_held(stranger, CmdInterruptCommand(victim.session)), "invalid session address");
    raw_client other_user(port);
    EXPECT_EQ(answered_while_held(other_user, CmdLogin(victim.session, user_id("alice"), password("wonder"))),
              "trel::ResponseFailed");
    {
        std::lock_guard lock(m);
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_FALSE(session_of(victim.session)->check_cancel_flag_no_throw());
    EXPECT_EQ(victim.said(CmdPeerDetails(victim.session)), "trel::ResponsePeerDetails");
}

TEST_F(HandshakeRequests, OnlyAnAdministratorStopsTheServer)
{
    conversation fresh(port);
    conversation alice(port);
    alice.open("alice", "wonder", "lounge");
    conversation root(port);
    root.open("root", "toor", "shop");
    // Not logged in: refused; logged in without the right: refused, saying so.
    for (auto [refused, answer] : {std::pair{&fresh, "trel::ResponseFailed"}, {&alice, "access refused"}}) {
        EXPECT_EQ(refused->said(CmdStopServer(refused->session)), answer);
        EXPECT_FALSE(server->stopped());
        EXPECT_TRUE(accepts_new_conversations());
        EXPECT_EQ(refused->said(CmdCreateSession()), "trel::ResponseSuccess");
    }
    ObjectDB& lounge = *opened("lounge");
    ASSERT_NE(lounge.open_queue(queue_id("probe")), nullptr);

    // Root's group is the server database's: the stop is answered, then
    // every connection ends, the databases are shut down and the accept
    // loop ends.
    EXPECT_EQ(root.said(CmdStopServer(root.session)), "trel::ResponseSuccess");
    EXPECT_TRUE(root.client.closed_by_server());
    EXPECT_TRUE(alice.client.closed_by_server());
    EXPECT_TRUE(fresh.client.closed_by_server());
    EXPECT_TRUE(accept_loop_ends());
    EXPECT_EQ(server->connection_count(), 0u);
    EXPECT_EQ(lounge.open_queue(queue_id("another")), nullptr) << "the database is shut down";
    EXPECT_FALSE(raw_client(port).connected) << "the listener is closed";
}

// Connections that make a session and never log in hold it only while they
// last, and a peer holds only so many of them at once: at the limit, the one
// waiting the longest gives way to a newcomer, and its connection is closed.
// Sessions that logged in do not count, and never give way.
TEST_F(HandshakeRequests, AtThePeersLimitTheSessionWaitingTheLongestGivesWay)
{
    // However slow the machine, no connection is closed for not logging in
    // in time here; and the one waiting the longest gives way at once.
    stop();
    limits.login_time = std::chrono::milliseconds(0);
    limits.sessions_without_login_grace = std::chrono::milliseconds(0);
    start(limits);
    const std::size_t cap = limits.sessions_without_login;
    std::vector<std::unique_ptr<conversation>> held;
    for (std::size_t i = 0; i < cap; ++i)
        held.push_back(std::make_unique<conversation>(port));
    EXPECT_EQ(server->sessions().size(), cap);
    // All but the second used since: the second is the one unused the
    // longest.
    for (std::size_t i = 0; i < cap; ++i) {
        if (i == 1)
            continue;
        ASSERT_EQ(held[i]->said(CmdCreateSession()), "trel::ResponseSuccess");
    }

    conversation newcomer(port);
    EXPECT_TRUE(held[1]->client.closed_by_server());
    EXPECT_EQ(server->sessions().given_way(), 1u);
    // One that logs in no longer counts, nor ever gives way: the next
    // newcomer has room, the one after takes the place of the third, now
    // the one unused the longest.
    ASSERT_EQ(held[0]->said(CmdLogin(held[0]->session, user_id("root"), password("toor"))), "trel::ResponseSuccess");
    conversation second_newcomer(port);
    EXPECT_EQ(server->sessions().given_way(), 1u);
    conversation third_newcomer(port);
    EXPECT_EQ(server->sessions().given_way(), 2u);
    EXPECT_TRUE(held[2]->client.closed_by_server());
    EXPECT_EQ(held[0]->said(CmdConnect(held[0]->session, database_name("shop"))), "trel::ResponseConnect");
    for (std::size_t i = 3; i < cap; ++i)
        EXPECT_EQ(held[i]->said(CmdCreateSession()), "trel::ResponseSuccess");
    EXPECT_EQ(newcomer.said(CmdLogin(newcomer.session, user_id("root"), password("toor"))), "trel::ResponseSuccess");
    // From another address, nothing gives way.
    EXPECT_EQ(outcome(exchange_from("127.0.0.3", port, CmdCreateSession()).get()), "trel::ResponseSuccess");
    EXPECT_EQ(server->sessions().given_way(), 2u);
}

// A client that has its answer finds its connection waiting for it, not
// still running the request answered: a newcomer that follows at once counts
// that session, and at the limit the other one, waiting longer, gives way.
// Round after round, as a host that keeps opening connections does.
TEST_F(HandshakeRequests, ANewcomerRightAfterAnAnswerCountsTheSessionAnswered)
{
    stop();
    limits.login_time = std::chrono::milliseconds(0);
    limits.sessions_without_login_grace = std::chrono::milliseconds(0);
    limits.sessions_without_login = 2;
    start(limits);
    std::deque<std::unique_ptr<conversation>> held;
    held.push_back(std::make_unique<conversation>(port));
    held.push_back(std::make_unique<conversation>(port));
    for (std::size_t round = 1; round <= 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(held.back()->said(CmdCreateSession()), "trel::ResponseSuccess");
        held.push_back(std::make_unique<conversation>(port));
        ASSERT_EQ(server->sessions().given_way(), round);
        ASSERT_TRUE(held.front()->client.closed_by_server());
        held.pop_front();
    }
}

TEST_F(HandshakeRequests, ThousandsOfConnectionsThatNeverLogInLeaveNothingBehind)
{
    // Every such connection sends the same bytes. A reply that makes a
    // session differs from another only in its ids, so it is told by its
    // length: the one the first connection's reply has.
    const std::string create = raw_client::bytes_of(CmdCreateSession());
    std::size_t made_length = 0;
    {
        raw_client first(port);
        std::string reply;
        ASSERT_TRUE(first.send_bytes(create) && first.receive_library(reply));
        made_length = reply.size();
        std::istringstream in(reply);
        prototest::wire_model model;
        srl_bin reader(model);
        ASSERT_EQ(class_of(read_reply(reader, in).get()), "trel::ResponseSuccess");
    }
    ASSERT_TRUE(wait_for([&] { return server->connection_count() == 0 && server->sessions().size() == 0; }));
    const std::size_t objects_before = object_list::instance().size();

    // A few at a time: under the address sanitizer every connection's
    // thread costs milliseconds, so fewer there; either way far more than
    // the sessions one peer may hold.
    constexpr int workers = 2;
#if defined(__SANITIZE_ADDRESS__)
    constexpr int each = 1000;
#else
    constexpr int each = 5000;
#endif
    std::atomic<int> made{0}, other{0};
    std::atomic<std::size_t> most_sessions{0};
    std::atomic<bool> running{true};
    std::thread watcher([&] {
        while (running) {
            const std::size_t n = server->sessions().size();
            if (n > most_sessions)
                most_sessions = n;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> clients;
    for (int w = 0; w < workers; ++w)
        clients.emplace_back([&] {
            std::string reply;
            for (int i = 0; i < each; ++i) {
                raw_client c(port);
                if (c.send_bytes(create) && c.receive_library(reply) && reply.size() == made_length)
                    ++made;
                else
                    ++other;
            }
        });
    for (std::thread& t : clients)
        t.join();
    running = false;
    watcher.join();

    // A peer holds only so many sessions without a login at once; one whose
    // connections end quickly is refused rarely, if ever.
    EXPECT_GT(made.load(), workers * each * 9 / 10);
    EXPECT_LE(most_sessions.load(), limits.sessions_without_login);
    EXPECT_TRUE(wait_for([&] { return server->connection_count() == 0; }));
    EXPECT_EQ(server->sessions().size(), 0u);
    EXPECT_EQ(object_list::instance().size(), objects_before);
}

#ifdef TRELD_PROGRAM
// The server program stopped by its administrator's request: the reply
// arrives, and the process ends in order and releases its lock file.
TEST(TreldStopRequest, EndsTheProcessAndRemovesTheLockFile)
{
    // No server in this process has made the serializers of the replies.
    create_protocol_serializers();
    testkit::temp_dir home;
    const int treld_port = treld_test::free_port();
    const std::string base = home / "srv";
    const treld_test::finished made = treld_test::run(
        {TRELD_PROGRAM, "create", base, std::to_string(treld_port), "--set-root-password", "--"}, home.path(),
        home.path(), "s3cret\n");
    ASSERT_EQ(made.status, 0) << made.output;
    treld_test::child server({TRELD_PROGRAM, "-f", base + "/trel.config"}, home.path(), home.path());
    ASSERT_TRUE(server.wait_for("Server started from")) << server.output();
    const std::string lock = base + "/databases/.lock";
    EXPECT_TRUE(filepath(lock).exists());

    conversation refused(treld_port);
    EXPECT_EQ(refused.said(CmdStopServer(refused.session)), "trel::ResponseFailed");
    conversation root(treld_port);
    ASSERT_EQ(root.said(CmdLogin(root.session, user_id("root"), password("s3cret"))), "trel::ResponseSuccess");
    // A request whose value is of a class the server itself never writes
    // is read all the same.
    ASSERT_EQ(root.said(CmdConnect(root.session, database_name::server)), "trel::ResponseConnect");
    EXPECT_EQ(root.said(CmdSetDatabaseProperty(root.session, db_property_key::auto_field_index,
                                               std::make_unique<db_property_value<bool>>(true))),
              "trel::ResponseSuccess");
    EXPECT_EQ(root.said(CmdStopServer(root.session)), "trel::ResponseSuccess");
    EXPECT_EQ(server.wait_exit(), 0) << server.output();
    EXPECT_NE(server.output().find("Shutting down, exiting.\n"), std::string::npos) << server.output();
    EXPECT_FALSE(filepath(lock).exists());
    EXPECT_FALSE(treld_test::can_connect(treld_port));
}
#endif

} // namespace handshake_requests_test
