// How the TCP client meets failures: a server that closed the connection
// between two operations gets the request once more on a new socket; a
// failure after the request went out is raised and never followed by a
// resend; every failed reply raises, a server exception as its own class.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "client/client_errors.h"
#include "client/tests/tcp/tcp_support.h"
#include "error/server_exceptions.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/ResponseSuccess.h"
#include "query/Count.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "server/types/index_desc.h"

namespace clienttest {
namespace failure_test {

using trel::obj_id;

// A scripted server that answers the handshake and gives every other
// request to `rest`.
scripted_server::script after_handshake(std::function<scripted_answer(const received_request&)> rest)
{
    // The handshake script is asked first, and an answer without a reply means that the request
    // wasn't its own. `rest` therefore never sees a login, not even one on a reopened socket, and
    // the counters kept in such scripts count operations alone. The function is captured by value
    // because the returned script outlives this call.
    return [rest](const received_request& r) {
        scripted_answer a = scripted_server::handshake(r);
        return a.reply ? std::move(a) : rest(r);
    };
}

// The unused parameter gives this the signature that after_handshake expects, so it can be passed
// as it stands.
scripted_answer succeed(const received_request&)
{
    return scripted_answer::send(new trel::ResponseSuccess(scripted_server::session()));
}

TEST(Resend, AServerThatClosedBetweenOperationsGetsTheRequestOnceMoreOnANewSocket)
{
    scripted_server server(after_handshake(succeed));
    remote_client c;
    c.connect(server);
    // The existing sockets are closed but the server goes on listening, so a reopened connection
    // can succeed.
    server.close_connections();

    // Capturing starts after the connect, so the lines counted below belong to the rebuild alone.
    log_lines log;
    c.client.rebuild_all_indices();

    const auto received = server.received();
    // The new socket logs in as the session before the request goes again.
    ASSERT_EQ(received.size(), handshake_classes().size() + 2);
    // The two requests beyond the handshake are this login and the rebuild. The rebuild appears
    // once, since the attempt on the closed socket never reached the server.
    EXPECT_EQ(received[received.size() - 2].cls, "trel::CmdLogin");
    EXPECT_EQ(received[received.size() - 2].connection, 1);
    EXPECT_EQ(received.back().cls, "trel::CmdRebuildAllIndices");
    EXPECT_EQ(received.back().connection, 1);
    EXPECT_EQ(received.back().session, obj_id(scripted_server::session_id));
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(c.client.is_connected());

    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    // rfind with position 0 looks for a match at the very start, so a result of 0 means that the
    // line begins with this text.
    EXPECT_EQ(lines[0].rfind("error|Caught trel::exception_connection_closed: ", 0), 0u) << lines[0];
    // A line without this suffix marks an exception that was dealt with on the spot; the caller of
    // the rebuild never sees it.
    EXPECT_EQ(lines[0].find(", rethrowing"), std::string::npos);
    EXPECT_EQ(lines[1], "trace|Reopening connection to " + where);
    EXPECT_EQ(lines[2], "info|Reopened connection to " + where);
}

TEST(Resend, AFailureWhileReadingIsRaisedWithoutAResend)
{
    // The server reads the request and closes without answering.
    scripted_server server(after_handshake([](const received_request&) { return scripted_answer::close(); }));
    remote_client c;
    c.connect(server);

    log_lines log;
    // Here the request did reach the server, and the client can't tell whether it was carried out.
    // Sending it again might run it twice, so the failure goes to the caller.
    EXPECT_THROW(c.client.rebuild_all_indices(), trel::exception_connection_lost);
    EXPECT_EQ(server.received().size(), handshake_classes().size() + 1);
    // A single connection shows that no new socket was opened, not even to try.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(c.client.is_connected());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(", rethrowing"), std::string::npos) << lines[0];
    // The session stays: the next operation opens a new socket for it
    // without a resend.
    EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
}

TEST(Resend, ACommitIsNeverSentTwice)
{
    // The commit reaches the server, which closes before it answers.
    scripted_server server(after_handshake([](const received_request& r) {
        // Just the commit is cut off. Any other operation would succeed, so the failure can be put
        // down to the commit.
        return r.cls == "trel::CmdUpdateObjects" ? scripted_answer::close() : succeed(r);
    }));
    remote_client c;
    c.connect(server);
    auto* a = new part(7);
    c.model.objectid(ref_of(a));

    EXPECT_ANY_THROW(c.model.commit(c.model.objectinfo(ref_of(a))));
    const auto received = server.received();
    // The whole record is counted rather than its last entry, so a second commit would be noticed
    // wherever it stood.
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const received_request& r) { return r.cls == "trel::CmdUpdateObjects"; }),
              1);
    // One object was committed, and its one record followed the request. The server had therefore
    // received the data before it closed.
    EXPECT_EQ(received.back().trailing_records, 1);
    // Not accepted: still to be sent.
    EXPECT_TRUE(c.model.get_data(c.model.objectinfo(ref_of(a)))->pending);
}

TEST(Resend, AResendThatFindsNoServerRaisesALostConnection)
{
    scripted_server server(scripted_server::handshake);
    remote_client c;
    c.connect(server);
    server.close_connections();
    // Both calls are needed: closing the sockets makes the rebuild try a new one, and the end of
    // listening makes that attempt fail.
    server.stop_listening();

    log_lines log;
    // The message is checked as well as the class, hence a catch block instead of EXPECT_THROW. An
    // exception of another class leaves the test body and fails the test.
    try {
        c.client.rebuild_all_indices();
        ADD_FAILURE() << "no exception";
    } catch (const trel::exception_connection_lost& e) {
        EXPECT_EQ(std::string(e.what()), "The connection to 127.0.0.1:" + std::to_string(server.port()) +
                                             " was lost (the server stopped or restarted).");
    }
    const auto lines = log.lines();
    // The three lines are the closed socket, the attempt to reopen and the failed connect. The
    // last one is rethrown, yet the caller meets it as a lost connection and not as a socket
    // error.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("error|Caught trel::exception_connection_closed: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("trace|Reopening connection to ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("error|Caught streamtools::exception_socket_connect: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(", rethrowing"), std::string::npos) << lines[2];
    // Neither a login nor the rebuild got through, so the record still holds just the first
    // handshake.
    EXPECT_EQ(server.received().size(), handshake_classes().size());
}

// A server that no longer knows the session (it restarted, or the session
// expired) cannot serve this client any more: the connection is lost, in
// words, and the session forgotten; the next connect makes a new one.
TEST(LostSession, AnUnknownOrExpiredSessionLosesTheConnection)
{
    for (const forgotten_session& k : forgotten_sessions()) {
        SCOPED_TRACE(k.name);
        std::atomic<bool> forgotten{false};
        scripted_server server([&](const received_request& r) {
            // Handshake requests are answered whatever the flag says, so the failure strikes the
            // operation and not the login.
            scripted_answer a = scripted_server::handshake(r);
            if (a.reply)
                return a;
            if (forgotten.load())
                return scripted_answer::send(new trel::ResponseFailedException(scripted_server::session(), k.carried()));
            return succeed(r);
        });
        remote_client c;
        c.connect(server);
        // The session is forgotten only after the connect, so the client holds a valid id when the
        // rebuild goes out.
        forgotten.store(true);
        try {
            c.client.rebuild_all_indices();
            ADD_FAILURE() << "no exception";
        } catch (const trel::exception_connection_lost& e) {
            // The exception carried by the server isn't passed on as its own class here. It
            // becomes a lost connection whose reason differs from that of a stopped server.
            EXPECT_NE(std::string(e.what()).find("was lost (the server no longer knows this session"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(c.client.is_connected());
        // After a plain connection failure the session id is kept for the next socket. Here it
        // must go, since the server would refuse it again.
        EXPECT_EQ(c.client.session().object_id(), obj_id::null());

        forgotten.store(false);
        c.connect(server);
        c.client.rebuild_all_indices();
        // The script hands out the same id each time. That it is back after having been null shows
        // that the connect set it anew.
        EXPECT_EQ(c.client.session().object_id(), obj_id(scripted_server::session_id));
    }
}

// Every failed reply raises: the exception the server carried as its own
// class, a plain refusal as exception_request_refused, whatever the
// operation.
TEST(FailedReplies, EveryOperationRaisesWhatTheServerSaid)
{
    struct operation {
        const char* name;
        std::function<void(trel::ODBClientIf&)> run;
        // Whether a success reply of the wrong class is an error (the
        // operation takes something from the reply).
        bool takes_reply;
    };
    // Eight of the fifteen operations take something from the reply and seven need no more than a
    // success. The first two failures below run against all fifteen and the third against the
    // eight, which makes 15 + 15 + 8 = 38 cases. A new operation belongs in this table with its
    // flag set to match.
    const std::vector<operation> operations{
        {"request", [](trel::ODBClientIf& c) { c.request(obj_id(0x42)); }, true},
        {"request by name", [](trel::ODBClientIf& c) { c.request(trel::object_name("root")); }, true},
        {"count", [](trel::ODBClientIf& c) { c.execute(new trel::CountAll(trel::cls_id("app::A"))); }, true},
        {"select",
         [](trel::ODBClientIf& c) {
             // The target is handed over as a typed reference to a container of ids. It has to be
             // a sequence, or the select would be refused before the server had a chance to fail
             // it.
             std::vector<obj_id> ids;
             c.select(trel::obj_ref(&trel::cls_reg::get_cls_base<std::vector<obj_id>>(), &ids),
                      new trel::SelectAll(trel::cls_id("app::A"), 10, 0), trel::fetch_options());
         },
         true},
        {"erase", [](trel::ODBClientIf& c) { c.erase(new trel::EraseAll(trel::cls_id("app::A"))); }, true},
        {"list indices", [](trel::ODBClientIf& c) { c.indices(".*"); }, true},
        {"read a property", [](trel::ODBClientIf& c) { c.get_db_property(trel::db_property_key(1)); }, true},
        {"class descriptions",
         [](trel::ODBClientIf& c) {
             std::vector<trel::ClassDescVersions> out;
             c.get_desc(out);
         },
         true},
        {"name map", [](trel::ODBClientIf& c) { c.name_map(trel::object_name("root"), obj_id(0x42)); }, false},
        {"create index",
         [](trel::ODBClientIf& c) {
             c.create_index(trel::cls_id("app::A"), trel::field_name("app::A::x"), trel::index_type::btree,
                            trel::option_set());
         },
         false},
        {"delete index", [](trel::ODBClientIf& c) { c.delete_index(".*"); }, false},
        {"drop database", [](trel::ODBClientIf& c) { c.drop_database(trel::database_name("shop")); }, false},
        {"create user",
         [](trel::ODBClientIf& c) { c.create_user(trel::user_id("bob"), trel::password("x"), {}, ""); }, false},
        {"stop server", [](trel::ODBClientIf& c) { c.stop_server(); }, false},
        // A queue that answers with something else reports a failed status.
        {"open a queue",
         [](trel::ODBClientIf& c) {
             trel::ref<trel::Queue> q;
             c.queue_open(q, trel::queue_id("jobs"));
         },
         false},
    };
    // The reply is a factory because one server answers many operations, and each answer needs a
    // new object. The check is a function because EXPECT_THROW needs the exception's class at
    // compile time, so it can't be stored as a value in the table.
    struct failure {
        const char* name;
        std::function<trel::Response*()> reply;
        std::function<void(const std::function<void()>&)> raises;
        bool only_where_the_reply_is_taken;
    };
    const std::vector<failure> failures{
        {"server exception",
         [] {
             return new trel::ResponseFailedException(scripted_server::session(),
                                                      new trel::exception_unknown_objects());
         },
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_unknown_objects); }, false},
        {"refusal", [] { return new trel::ResponseFailed(scripted_server::session()); },
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_request_refused); }, false},
        {"reply of another class", [] { return new trel::ResponseSuccess(scripted_server::session()); },
         [](const auto& f) { EXPECT_THROW(f(), trel::exception_unexpected_reply); }, true},
    };
    for (const failure& f : failures) {
        // Server and client are made once per failure and shared by all its operations. The calls
        // follow one another on the same socket, so bytes left over from one failed reply would
        // upset the next operation.
        scripted_server server(
            after_handshake([&](const received_request&) { return scripted_answer::send(f.reply()); }));
        remote_client c;
        c.connect(server);
        for (const operation& o : operations) {
            // For these operations a bare success is the right answer, so there would be nothing
            // to raise. Creating a user is one example.
            if (f.only_where_the_reply_is_taken && !o.takes_reply)
                continue;
            SCOPED_TRACE(std::string(f.name) + ": " + o.name);
            // The operation is wrapped so that it runs inside the failure's own EXPECT_THROW.
            f.raises([&] { o.run(c.client); });
            // The connection stays in step: the next operation goes out on it.
            EXPECT_EQ(server.connections(), 1);
        }
    }
}

TEST(FailedReplies, ARefusedCommitClosesTheConnectionAndLeavesTheObjectsPending)
{
    // The commit alone is refused; the rebuild that follows has to succeed for the test to see the
    // reopened connection.
    scripted_server server(after_handshake([](const received_request& r) {
        if (r.cls == "trel::CmdUpdateObjects")
            return scripted_answer::send(new trel::ResponseFailed(scripted_server::session()));
        return succeed(r);
    }));
    remote_client c;
    c.connect(server);
    auto* a = new part(1);
    c.model.objectid(ref_of(a));

    // Capturing begins before the commit, so the empty log at the end covers the refusal as well
    // as the reopening.
    log_lines log;
    EXPECT_THROW(c.model.commit(c.model.objectinfo(ref_of(a))), trel::exception_request_refused);
    EXPECT_TRUE(c.model.get_data(c.model.objectinfo(ref_of(a)))->pending);
    // Other refused operations leave their connection open, as the test above shows. A refused
    // commit is the exception, so code that follows one can't count on the old socket.
    EXPECT_FALSE(c.client.is_connected());

    // The next request opens a new socket for the same session, silently.
    c.client.rebuild_all_indices();
    // The second connection is the rebuild's. As the client had closed the first one itself, there
    // is no failed send and no line about reopening, unlike when the server closes.
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.received().back().session, obj_id(scripted_server::session_id));
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST(FailedReplies, AServerExceptionLeavesNoTrailingDataUnread)
{
    int asked = 0;
    // && keeps the counter from moving for other classes, so it is the first object request that
    // fails.
    scripted_server server(after_handshake([&](const received_request& r) {
        if (r.cls == "trel::CmdRequestObject" && asked++ == 0)
            return scripted_answer::send(new trel::ResponseFailedException(
                scripted_server::session(), new trel::exception_unknown_objects()));
        return succeed(r);
    }));
    remote_client c;
    c.connect(server);
    EXPECT_THROW(c.client.request(obj_id(0x42)), trel::exception_unknown_objects);
    c.client.rebuild_all_indices();
    // The rebuild read its own reply from the same socket. Had any part of the failed reply been
    // left there, the rebuild would have taken those bytes for its answer.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(c.client.is_connected());
}

TEST(FailedReplies, BytesThatAreNoReplyAreRaisedAndTheConnectionClosed)
{
    int sent = 0;
    scripted_server server(after_handshake([&](const received_request& r) {
        // The first operation gets the raw bytes and the later ones succeed. The login on the new
        // socket doesn't count, because after_handshake answers it before this script is asked.
        if (sent++ == 0)
            return scripted_answer::raw_bytes("not a library of records, but long enough to be read");
        return succeed(r);
    }));
    remote_client c;
    c.connect(server);
    // The class is left open, as it depends on where the reading of the bytes breaks down.
    EXPECT_ANY_THROW(c.client.rebuild_all_indices());
    // After bytes that can't be read there is no telling where the next reply would begin, so the
    // socket can't be used again.
    EXPECT_FALSE(c.client.is_connected());
    // The next operation starts on a new socket, in step again.
    c.client.rebuild_all_indices();
    EXPECT_EQ(server.connections(), 2);
}

TEST(FailedReplies, ATargetTheBatchCannotFillIsRefusedBeforeAnythingIsSent)
{
    // The bare handshake script is enough, since no other request should arrive.
    scripted_server server(scripted_server::handshake);
    remote_client c;
    c.connect(server);
    // The reference carries its type at run time, so the compiler accepts an int as the target and
    // the check is left to the client.
    int not_a_container = 0;
    EXPECT_THROW(c.client.select(trel::obj_ref(&trel::cls_reg::get_cls_base<int>(), &not_a_container),
                                 new trel::SelectAll(trel::cls_id("app::A"), 10, 0), trel::fetch_options()),
                 trel::exception_object_not_acceptable_sequence);
    // The record matches the handshake exactly, which shows that the select was turned down before
    // any of it was sent.
    EXPECT_EQ(server.classes(), handshake_classes());
}

} // namespace failure_test
} // namespace clienttest
