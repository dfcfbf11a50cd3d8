// The handshake of the TCP client against a scripted server: the requests in
// order, what a refused step raises and what it leaves, and closing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/tests/tcp/tcp_support.h"
#include "error/client_exceptions.h"
#include "error/server_exceptions.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"

namespace clienttest {
namespace handshake_test {

using trel::obj_id;

// The classes are compared as a whole list, so a missing, extra or swapped request fails as well.
// The checks further down use positions in that list: request 0 obtains the session and request 1
// is the login.
TEST(Handshake, AGoodHandshakeSendsSevenRequestsInOneSession)
{
    scripted_server server(scripted_server::handshake);
    remote_client c;
    EXPECT_FALSE(c.client.is_connected());
    c.connect(server);

    EXPECT_EQ(server.classes(), handshake_classes());
    EXPECT_TRUE(c.client.is_connected());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
    EXPECT_EQ(c.client.client_record().object_id(), obj_id(scripted_server::client_id));
    EXPECT_EQ(c.client.server_version(), c.client.server_details().version());
    // Two empty versions would also pass the comparison above, so this makes sure there is a
    // version at all.
    EXPECT_FALSE(c.client.server_version().empty());
    // Every request after the first names the session the first obtained,
    // and the login proves the password without sending it.
    const auto received = server.received();
    for (std::size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(received[i].session, obj_id(scripted_server::session_id)) << received[i].cls;
    // The expected proof is built here from the scripted session and the password, so the login
    // matches only if the client used the session it had just been given.
    EXPECT_TRUE(received[1].as<trel::CmdLogin>().proof() ==
                trel::SessionPwd(scripted_server::session(), trel::password("secret")));
}

// The objects enter the model before connect(), because the status goes out as the last request of
// the handshake and can list only what the model holds by then.
TEST(Handshake, TheObjectStatusListsTheCachedObjects)
{
    scripted_server server(scripted_server::handshake);
    remote_client c;
    auto* a = new part(1);
    auto* b = new part(2);
    const obj_id ida = c.model.objectid(ref_of(a));
    const obj_id idb = c.model.objectid(ref_of(b));
    c.model.get_data(ida);
    c.model.get_data(idb);
    c.connect(server);

    const auto received = server.received();
    // Fatal, because the loop below reads this request as a CmdObjectStatus.
    ASSERT_EQ(received.back().cls, "trel::CmdObjectStatus");
    std::vector<obj_id> listed;
    for (const auto& info : received.back().as<trel::CmdObjectStatus>().client_status())
        listed.push_back(info.id);
    // Both lists are sorted, so the test does not depend on the order in which the client lists
    // its objects.
    std::sort(listed.begin(), listed.end());
    std::vector<obj_id> expected{ida, idb};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(c.model.get_data(ida)->reported);
}

// A refused step raises its exception, sends nothing after it, and leaves
// the connection open with what the earlier steps stored.
TEST(Handshake, ARefusedStepRaisesAndSendsNothingAfterIt)
{
    // One row per refused step. The exception type is an argument of a macro and cannot be stored
    // as data, so each row brings a function that wraps the connect call in its own EXPECT_THROW.
    struct step {
        const char* name;
        std::string user;
        std::string pwd;
        std::string database;
        std::string refuse; // a class refused by the script, beside the user and database checks
        std::string last_sent;
        std::function<void(const std::function<void()>&)> raises;
        // False only where the session request itself is refused, since then no id was ever handed
        // out.
        bool session_kept;
    };
    // The first three rows are turned down for their user, password or database, the last three by
    // class. An unknown database passes the login, so its last request is CmdConnect and not
    // CmdLogin.
    const std::vector<step> steps{
        {"wrong password", "ann", "guess", "shop", "", "trel::CmdLogin",
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_auth_fail); }, true},
        {"unknown user", "bob", "secret", "shop", "", "trel::CmdLogin",
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_auth_fail); }, true},
        {"unknown database", "ann", "secret", "attic", "", "trel::CmdConnect",
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_connect_fail); }, true},
        {"session refused", "ann", "secret", "shop", "trel::CmdCreateSession", "trel::CmdCreateSession",
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_session_fail); }, false},
        {"client refused", "ann", "secret", "shop", "trel::CmdNewClient", "trel::CmdNewClient",
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_connect_fail); }, true},
        {"peer details refused", "ann", "secret", "shop", "trel::CmdPeerDetails", "trel::CmdPeerDetails",
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_connect_fail); }, true},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        // Server and client are made anew for each row, so nothing carries over. The script holds
        // a reference to the row, which outlives the server made inside the loop body.
        scripted_server server([&](const received_request& r) {
            if (r.cls == s.refuse)
                return scripted_answer::send(new trel::ResponseFailed(scripted_server::session()));
            return scripted_server::handshake(r);
        });
        remote_client c;
        s.raises([&] { c.connect(server, s.user, s.pwd, s.database); });
        const auto sent = server.classes();
        // back() on an empty vector is undefined, so the test stops here if nothing was sent.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), s.last_sent);
        // The iterators come from separate calls of handshake_classes(), which works only while it
        // returns a reference to one lasting list.
        const auto at = std::find(handshake_classes().begin(), handshake_classes().end(), s.last_sent);
        // The range ends after the refused step, so that step is included: for CmdLogin at index 1
        // two classes are expected. A last_sent that is not in the list would put at + 1 past the
        // end.
        EXPECT_EQ(sent, std::vector<std::string>(handshake_classes().begin(), at + 1));
        EXPECT_TRUE(c.client.is_connected());
        EXPECT_EQ(c.client.session().object_id(),
                  s.session_kept ? obj_id(scripted_server::session_id) : obj_id::null());
    }
}

// The reply carries an exception object, and the client raises that class. The table above expects
// exception_connect_fail when the same step fails for an unknown database.
TEST(Handshake, AServerExceptionInAStepArrivesAsItsOwnClass)
{
    scripted_server server([](const received_request& r) {
        if (r.cls == "trel::CmdConnect")
            return scripted_answer::send(
                new trel::ResponseFailedException(scripted_server::session(), new trel::exception_session_not_init()));
        return scripted_server::handshake(r);
    });
    remote_client c;
    EXPECT_THROW(c.connect(server), trel::exception_session_not_init);
    EXPECT_EQ(server.classes().back(), "trel::CmdConnect");
}

TEST(Handshake, CloseForgetsTheSessionAndTheClientRecord)
{
    scripted_server server(scripted_server::handshake);
    remote_client c;
    // Closing a client that never connected changes nothing.
    c.client.close();
    EXPECT_EQ(c.client.session().object_id(), obj_id::null());

    c.connect(server);
    c.client.close();
    EXPECT_FALSE(c.client.is_connected());
    EXPECT_EQ(c.client.session().object_id(), obj_id::null());
    EXPECT_EQ(c.client.client_record().object_id(), obj_id::null());

    // connect() again makes a new session on a new connection.
    c.client.connect();
    // connect() takes no arguments here, so close() must keep the host and the login. The script
    // hands out the same session id again, which is why the connection count is what shows a new
    // connection.
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
}

TEST(Handshake, EndingAnObjectReadIsRefusedAndLeavesTheConnectionAsItWas)
{
    scripted_server server(scripted_server::handshake);
    remote_client c;
    c.connect(server);
    const std::size_t sent = server.received().size();

    // This object is never given to the model, so the test deletes it itself at the end.
    auto* object = new part(7);
    trel::obj_ref target = ref_of(object);
    // A const char* is thrown, so it is caught by that type, and its text is compared by content
    // and not by address.
    try {
        c.client.internalize_end(target);
        ADD_FAILURE() << "nothing raised";
    } catch (const char* text) {
        EXPECT_STREQ(text, "not yet implemented");
    }
    EXPECT_EQ(target.ptr(), object);
    EXPECT_EQ(server.received().size(), sent);
    EXPECT_TRUE(c.client.is_connected());
    EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
    // The next exchange goes out on the same connection and session.
    c.client.update_lists();
    // update_lists() adds two requests, the object status being the last, and the server's record
    // must hold both before it is read.
    ASSERT_TRUE(server.wait_for_requests(sent + 2));
    const auto received = server.received();
    EXPECT_EQ(received.back().cls, "trel::CmdObjectStatus");
    EXPECT_EQ(received.back().connection, 0);
    EXPECT_EQ(received.back().session, obj_id(scripted_server::session_id));
    delete object;
}

TEST(Handshake, ANewHostThatRefusesConnectionsRaisesTheSocketError)
{
    // A server is started only to get a port, and is gone at the end of the block, so the port has
    // no listener when the client tries it.
    long port = 0;
    {
        scripted_server gone(scripted_server::handshake);
        port = gone.port();
    }
    remote_client c;
    EXPECT_THROW(c.model.connect("127.0.0.1", port, trel::database_name("shop"), trel::user_id("ann"),
                                 trel::password("secret")),
                 streamtools::exception_socket_connect);
    EXPECT_FALSE(c.client.is_connected());
}

} // namespace handshake_test
} // namespace clienttest
