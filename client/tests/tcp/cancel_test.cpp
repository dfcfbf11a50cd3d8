// Cancelling a running request: the interrupt goes out on a second
// connection of its own while the first waits for its reply, and both
// exchanges end in step.

#include <gtest/gtest.h>

#include <thread>

#include "client/tests/tcp/tcp_support.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/classes/ResponseSerializer.h"

namespace clienttest {
namespace {

using trel::obj_id;

TEST(Cancel, TheInterruptTravelsOnASecondConnectionWhileTheFirstWaits)
{
    scripted_server server([](const received_request& r) {
        if (r.cls == "trel::CmdRebuildAllIndices")
            return scripted_answer::hold(new trel::ResponseSuccess(scripted_server::session()));
        if (r.cls == "trel::CmdInterruptCommand")
            return scripted_answer::send(new trel::ResponseInterrupted(scripted_server::session()));
        return scripted_server::handshake(r);
    });
    remote_client c;
    c.connect(server);
    const std::size_t before = server.received().size();

    std::thread waiting([&] { c.client.rebuild_all_indices(); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    c.client.cancel_operation();
    server.release();
    waiting.join();

    const auto received = server.received();
    ASSERT_EQ(received.size(), before + 2);
    EXPECT_EQ(received[before].cls, "trel::CmdRebuildAllIndices");
    EXPECT_EQ(received[before + 1].cls, "trel::CmdInterruptCommand");
    EXPECT_EQ(received[before + 1].connection, 1);
    EXPECT_EQ(received[before + 1].session, obj_id(scripted_server::session_id));
    EXPECT_TRUE(c.client.is_connected());
    EXPECT_EQ(server.connections(), 2);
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
    c.client.cancel_operation();
    EXPECT_EQ(server.received().back().cls, "trel::CmdInterruptCommand");
    EXPECT_EQ(server.received().back().connection, 1);
    // The main connection is untouched.
    EXPECT_TRUE(c.client.is_connected());
}

TEST(Cancel, SerializersAreFetchedOnASecondConnection)
{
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
