// How the TCP client comes back after its connection is gone, and what it
// says when it cannot: reopen() logs in as the session again on the new
// socket (or, when the server forgot the session, makes a new one as
// reconnect does); a connect refused by a full server, cut during the
// handshake or answered by something that is no trel server says which; a
// session the server ended is forgotten; a reply cut short is a lost
// connection.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_errors.h"
#include "client/tests/tcp/tcp_support.h"
#include "error/server_exceptions.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/tests/wire_model.h"
#include "srl/bin/srl_bin.h"

namespace clienttest {
namespace reconnect_test {

using trel::obj_id;

scripted_answer succeed(const received_request&)
{
    return scripted_answer::send(new trel::ResponseSuccess(scripted_server::session()));
}

// The handshake's answers, and success for the rest.
scripted_answer handshake_then_succeed(const received_request& r)
{
    scripted_answer a = scripted_server::handshake(r);
    return a.reply ? std::move(a) : succeed(r);
}

// The classes received from the given request on.
std::vector<std::string> classes_from(const scripted_server& server, std::size_t first)
{
    const std::vector<std::string> all = server.classes();
    return {all.begin() + std::ptrdiff_t(std::min(first, all.size())), all.end()};
}

// reopen() on a connection at rest and on one the server closed: a new
// socket that logs in as the session, and the session, its client record and
// the operations go on there.
TEST(Reopen, LogsInAsTheSessionAgainAndGoesOn)
{
    for (const bool server_closed : {false, true}) {
        SCOPED_TRACE(server_closed ? "after the server closed the connection" : "on a connection at rest");
        scripted_server server(handshake_then_succeed);
        remote_client c;
        c.connect(server);
        const std::size_t before = server.received().size();
        if (server_closed)
            server.close_connections();
        c.client.reopen();
        EXPECT_TRUE(c.client.is_connected());
        c.client.rebuild_all_indices();
        c.client.rebuild_all_indices();

        const auto received = server.received();
        ASSERT_EQ(received.size(), before + 3);
        EXPECT_EQ(received[before].cls, "trel::CmdLogin");
        EXPECT_EQ(received[before + 1].cls, "trel::CmdRebuildAllIndices");
        for (std::size_t i = before; i < received.size(); ++i) {
            EXPECT_EQ(received[i].connection, 1);
            EXPECT_EQ(received[i].session, obj_id(scripted_server::session_id));
        }
        EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
        EXPECT_EQ(c.client.client_record().object_id(), obj_id(scripted_server::client_id));
    }
}

// A server that forgot the session (it restarted, or the session expired)
// gets the whole handshake on reopen(): a new session, as reconnect makes it.
TEST(Reopen, ASessionTheServerForgotIsMadeAnew)
{
    for (const forgotten_session& k : forgotten_sessions()) {
        SCOPED_TRACE(k.name);
        std::atomic<bool> forgotten{false};
        scripted_server server([&](const received_request& r) {
            if (forgotten.load() && r.cls == "trel::CmdLogin" && r.connection == 1)
                return scripted_answer::send(new trel::ResponseFailedException(scripted_server::session(), k.carried()));
            return handshake_then_succeed(r);
        });
        remote_client c;
        c.connect(server);
        const std::size_t before = server.received().size();
        forgotten.store(true);
        c.client.reopen();
        EXPECT_TRUE(c.client.is_connected());
        c.client.rebuild_all_indices();

        std::vector<std::string> expected{"trel::CmdLogin"};
        for (const std::string& step : handshake_classes())
            expected.push_back(step);
        expected.push_back("trel::CmdRebuildAllIndices");
        EXPECT_EQ(classes_from(server, before), expected);
        EXPECT_EQ(server.received().back().connection, 2);
        EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
    }
}

// A login refused on the new socket (the password changed meanwhile) loses
// the connection, in words, and the session.
TEST(Reopen, ALoginRefusedOnTheNewSocketLosesTheConnectionInWords)
{
    std::atomic<bool> refusing{false};
    scripted_server server([&](const received_request& r) {
        if (refusing.load() && r.cls == "trel::CmdLogin")
            return scripted_answer::send(new trel::ResponseFailed(scripted_server::session()));
        return handshake_then_succeed(r);
    });
    remote_client c;
    c.connect(server);
    refusing.store(true);
    try {
        c.client.reopen();
        ADD_FAILURE() << "no exception";
    } catch (const trel::exception_connection_lost& e) {
        EXPECT_NE(std::string(e.what()).find("refused the login on a new connection"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(c.client.is_connected());
    EXPECT_EQ(c.client.session().object_id(), obj_id::null());
}

std::string library_of(const trel::Response& reply)
{
    prototest::wire_model model;
    trel::srl_bin writer(model);
    std::ostringstream out;
    writer.externalize_graph(out, trel::Response::kmv_class.get_concrete_type(&reply), &reply);
    return out.str();
}

// Each way a connect can fail before it is made says so in words of its own,
// as an exception of its own class.
TEST(Handshake, EachRefusalOfAConnectSaysWhatHappened)
{
    const std::string full_text = "The server is full: it serves as many connections as it may (3), and none can "
                                  "give way; try again later";
    const struct refusal {
        const char* name;
        scripted_server::script answer;
        std::function<bool(const std::exception&)> expected;
        std::string words;
    } cases[] = {
        {"a full server",
         [&](const received_request&) {
             auto* full = new trel::exception_server_full(full_text);
             return scripted_answer::cut(library_of(trel::ResponseFailedException(trel::ref<trel::DBSession>(), full)));
         },
         [](const std::exception& e) { return dynamic_cast<const trel::exception_server_full*>(&e) != nullptr; },
         full_text},
        {"a connection closed at once", [](const received_request&) { return scripted_answer::close(); },
         [](const std::exception& e) { return dynamic_cast<const trel::exception_handshake_closed*>(&e) != nullptr; },
         "was closed during the handshake (the server sent nothing before it closed the connection)."},
        {"a connection closed at the login",
         [](const received_request& r) {
             return r.cls == "trel::CmdLogin" ? scripted_answer::close() : scripted_server::handshake(r);
         },
         [](const std::exception& e) { return dynamic_cast<const trel::exception_handshake_closed*>(&e) != nullptr; },
         "was closed during the handshake (at the login)."},
        {"a connection closed at the peer details",
         [](const received_request& r) {
             return r.cls == "trel::CmdPeerDetails" ? scripted_answer::close() : scripted_server::handshake(r);
         },
         [](const std::exception& e) { return dynamic_cast<const trel::exception_handshake_closed*>(&e) != nullptr; },
         "was closed during the handshake (at the peer details)."},
        {"a connection that gave way between two steps",
         [&](const received_request& r) {
             // The session is made; then the server lets the connection go
             // to a newcomer, says why, and closes.
             const std::string gave_way = "The server serves as many connections as it may (3): this one, which "
                                          "had not logged in and had waited the longest, gave way to a newer one; "
                                          "connect again";
             return r.cls == "trel::CmdCreateSession"
                        ? scripted_answer::cut(library_of(trel::ResponseSuccess(scripted_server::session())) +
                                               library_of(trel::ResponseFailedException(
                                                   scripted_server::session(), new trel::exception_server_full(gave_way))))
                        : scripted_server::handshake(r);
         },
         [](const std::exception& e) { return dynamic_cast<const trel::exception_server_full*>(&e) != nullptr; },
         "gave way to a newer one; connect again"},
        {"bytes of another protocol",
         [](const received_request&) { return scripted_answer::cut("HTTP/1.1 400 Bad Request\r\n\r\n"); },
         [](const std::exception& e) { return dynamic_cast<const trel::exception_not_trel_server*>(&e) != nullptr; },
         "is not a trel server (its answer is not a trel reply)."},
    };
    for (const refusal& k : cases) {
        SCOPED_TRACE(k.name);
        scripted_server server(k.answer);
        remote_client c;
        try {
            c.connect(server);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_TRUE(k.expected(e)) << typeid(e).name() << ": " << e.what();
            const std::string text = e.what();
            EXPECT_EQ(text.size() >= k.words.size() ? text.substr(text.size() - k.words.size()) : text, k.words);
        }
    }
}

// A session the server ended (its user was dropped) raises in the server's
// words and is forgotten with its connection; a reply cut short by the
// server's end is a lost connection, never a reading error.
TEST(LostSession, AnEndedSessionAndAReplyCutShortSayWhatHappened)
{
    {
        std::atomic<bool> ended{false};
        scripted_server server([&](const received_request& r) {
            if (ended.load())
                return scripted_answer::cut(library_of(trel::ResponseFailedException(
                    scripted_server::session(),
                    new trel::exception_session_ended("User 'ann' was dropped: the server ended this session"))));
            return handshake_then_succeed(r);
        });
        remote_client c;
        c.connect(server);
        ended.store(true);
        EXPECT_THROW(c.client.rebuild_all_indices(), trel::exception_session_ended);
        EXPECT_FALSE(c.client.is_connected());
        EXPECT_EQ(c.client.session().object_id(), obj_id::null());
        // Every later request says the same, without asking the server,
        // until a new connect makes a new session.
        const std::size_t asked = server.received().size();
        for (int i = 0; i < 2; ++i) {
            try {
                c.client.rebuild_all_indices();
                ADD_FAILURE() << "no exception";
            } catch (const trel::exception_session_ended& e) {
                EXPECT_STREQ(e.what(), "User 'ann' was dropped: the server ended this session");
            }
        }
        EXPECT_EQ(server.received().size(), asked);
        ended.store(false);
        c.connect(server);
        EXPECT_NO_THROW(c.client.rebuild_all_indices());
    }
    for (const std::size_t kept : {std::size_t(0), std::size_t(5), std::size_t(30)}) {
        SCOPED_TRACE(kept);
        std::atomic<bool> cutting{false};
        const std::string whole = library_of(trel::ResponseSuccess(scripted_server::session()));
        ASSERT_GT(whole.size(), kept);
        scripted_server server([&](const received_request& r) {
            if (cutting.load())
                return scripted_answer::cut(whole.substr(0, kept));
            return handshake_then_succeed(r);
        });
        remote_client c;
        c.connect(server);
        cutting.store(true);
        EXPECT_THROW(c.client.rebuild_all_indices(), trel::exception_connection_lost);
        // The session stays for the next operation, on a new socket.
        EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
    }
}

} // namespace reconnect_test
} // namespace clienttest
