// Cancelling a running request: the interrupt goes out on a second
// connection of its own while the first waits for its reply, and both
// exchanges end in step.

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <thread>

#include "client/client_errors.h"

#include "client/tests/tcp/tcp_support.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/classes/ResponseSerializer.h"

namespace clienttest {
namespace {

using trel::obj_id;

TEST(Cancel, TheInterruptTravelsOnASecondConnectionWhileTheFirstWaits)
{
    // The rebuild's reply is held back until the test calls release(), so the main connection is
    // still waiting when the interrupt is sent. The interrupt is answered at once, and whatever
    // else arrives falls through to the stock handshake answers.
    scripted_server server([](const received_request& r) {
        if (r.cls == "trel::CmdRebuildAllIndices")
            return scripted_answer::hold(new trel::ResponseSuccess(scripted_server::session()));
        if (r.cls == "trel::CmdInterruptCommand")
            return scripted_answer::send(new trel::ResponseInterrupted(scripted_server::session()));
        return scripted_server::handshake(r);
    });
    remote_client c;
    c.connect(server);
    // The handshake's requests are already on record. Counting from this baseline keeps the checks
    // below independent of how many steps a handshake takes.
    const std::size_t before = server.received().size();

    std::thread waiting([&] { c.client.rebuild_all_indices(); });
    // Without this wait the cancel could overtake the rebuild, and the order checked below would
    // be left to the scheduler.
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    c.client.cancel_operation();
    // The cancel has returned by now although the rebuild is still unanswered, which shows that it
    // didn't need the first connection. The rebuild can end only after this release, so the join
    // has to come last.
    server.release();
    waiting.join();

    // The second connection logs in as the session before it interrupts.
    const auto received = server.received();
    // With a baseline of 5, say, the rebuild is entry 5, the login 6 and the interrupt 7, which
    // makes 8 in all.
    ASSERT_EQ(received.size(), before + 3);
    EXPECT_EQ(received[before].cls, "trel::CmdRebuildAllIndices");
    for (const auto& [at, cls] : {std::pair{before + 1, "trel::CmdLogin"}, {before + 2, "trel::CmdInterruptCommand"}}) {
        EXPECT_EQ(received[at].cls, cls);
        // Connections are numbered from 0, so 1 is the second one.
        EXPECT_EQ(received[at].connection, 1);
        EXPECT_EQ(received[at].session, obj_id(scripted_server::session_id));
    }
    EXPECT_TRUE(c.client.is_connected());
    EXPECT_EQ(server.connections(), 2);
}

TEST(Cancel, AnAbortEndsTheWaitingRequestAtOnceAndEveryLaterOneUntilConnect)
{
    // The server never answers the first rebuild.
    std::atomic<int> rebuilds{0};
    // The counter rises only for rebuilds, because && skips the increment for other classes. The
    // first rebuild is held and a later one succeeds.
    scripted_server server([&](const received_request& r) {
        if (r.cls == "trel::CmdRebuildAllIndices" && ++rebuilds == 1)
            return scripted_answer::hold(new trel::ResponseSuccess(scripted_server::session()));
        if (r.cls == "trel::CmdRebuildAllIndices")
            return scripted_answer::send(new trel::ResponseSuccess(scripted_server::session()));
        return scripted_server::handshake(r);
    });
    remote_client c;
    c.connect(server);
    const std::size_t before = server.received().size();

    // An exception that leaves a std::thread's function terminates the process, so it is kept here
    // and examined on the test's own thread after the join.
    std::exception_ptr raised;
    std::thread waiting([&] {
        try {
            c.client.rebuild_all_indices();
        } catch (...) {
            raised = std::current_exception();
        }
    });
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    // Nothing in this test releases the held reply, so the join below returns only if the abort
    // itself ends the wait.
    c.client.abort_exchange();
    waiting.join();
    // Rethrowing a null exception_ptr is undefined, so this must stop the test rather than merely
    // note a failure.
    ASSERT_TRUE(raised);
    EXPECT_THROW(std::rethrow_exception(raised), trel::exception_request_interrupted);
    // An abort gives up the main connection, whereas a cancel leaves it connected.
    EXPECT_FALSE(c.client.is_connected());

    // Nothing more goes out on the client's behalf...
    EXPECT_THROW(c.client.rebuild_all_indices(), trel::exception_request_interrupted);
    // The count hasn't moved since the first rebuild, so the refused call raised before it reached
    // the server.
    EXPECT_EQ(server.received().size(), before + 1);
    // ...until it connects again.
    c.connect(server);
    // The server counts this as the second rebuild, as the refused one never arrived, and so it
    // answers with success.
    c.client.rebuild_all_indices();
    EXPECT_EQ(server.received().back().cls, "trel::CmdRebuildAllIndices");
}

TEST(Cancel, AnAbortAlsoEndsWaitsThatNoExchangeOfTheMainConnectionHolds)
{
    // A server that answers nothing: neither the interrupt on the second
    // connection nor the first step of a handshake. The abort ends both
    // waits, as it ends a waiting request.
    enum class wait { cancel, handshake };
    for (const wait w : {wait::cancel, wait::handshake}) {
        SCOPED_TRACE(w == wait::cancel ? "the cancel's own connection" : "a connect's handshake");
        std::atomic<bool> silent{false};
        // An interrupt is held in both rounds. Once the flag is set, every request is held, the
        // first step of a handshake included.
        scripted_server server([&](const received_request& r) {
            if (r.cls == "trel::CmdInterruptCommand" || silent.load())
                return scripted_answer::hold(new trel::ResponseInterrupted(scripted_server::session()));
            return scripted_server::handshake(r);
        });
        remote_client c;
        c.connect(server);
        const std::size_t before = server.received().size();
        // The flag may be set only after the first connect has finished, or that connect would
        // hang on its own handshake. In the cancel round it stays false, so the second connection
        // can still log in.
        silent.store(w == wait::handshake);

        std::exception_ptr raised;
        std::thread waiting([&] {
            try {
                if (w == wait::cancel)
                    c.client.cancel_operation();
                else
                    c.connect(server);
            } catch (...) {
                raised = std::current_exception();
            }
        });
        ASSERT_TRUE(server.wait_for_requests(before + 1));
        c.client.abort_exchange();
        waiting.join();
        // The exception's class is left open here; what counts is that the wait ended by raising.
        EXPECT_TRUE(raised);
        // And nothing more goes out until the next connect.
        EXPECT_THROW(c.client.rebuild_all_indices(), trel::exception_request_interrupted);
        // The held replies are let go after the checks, so they can't be what ended the wait.
        server.release();
    }
}

TEST(Cancel, WithNoRequestRunningTheInterruptIsStillSent)
{
    scripted_server server([](const received_request& r) {
        if (r.cls == "trel::CmdInterruptCommand")
            return scripted_answer::send(new trel::ResponseInterrupted(scripted_server::session()));
        return scripted_server::handshake(r);
    });
    remote_client c;
    c.connect(server);
    // The script answers the interrupt immediately, so this call can run on the test's own thread
    // without a helper.
    c.client.cancel_operation();
    EXPECT_EQ(server.received().back().cls, "trel::CmdInterruptCommand");
    EXPECT_EQ(server.received().back().connection, 1);
    // The main connection is untouched.
    EXPECT_TRUE(c.client.is_connected());
}

TEST(Cancel, SerializersAreFetchedOnASecondConnection)
{
    // An empty list of serializers is enough of an answer, because the test looks at the route the
    // request takes and not at what it fetches.
    scripted_server server([](const received_request& r) {
        if (r.cls == "trel::CmdRequestSerializers")
            return scripted_answer::send(new trel::ResponseSerializer(scripted_server::session(), {}));
        return scripted_server::handshake(r);
    });
    remote_client c;
    c.connect(server);
    c.client.request_serializers({trel::srl_id()});
    EXPECT_EQ(server.received().back().cls, "trel::CmdRequestSerializers");
    EXPECT_EQ(server.received().back().connection, 1);
    EXPECT_EQ(server.received().back().session, obj_id(scripted_server::session_id));
}

} // namespace
} // namespace clienttest
