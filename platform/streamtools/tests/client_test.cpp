/*
 * Checks when a client connects, what becomes of held output and descriptors when it closes or
 * reopens, and how failures reach the caller. Where a live peer is needed, one thread plays both
 * ends: the listener's backlog lets the client's connect finish before accept_one() picks up the
 * peer socket. Descriptor counts taken around an operation show whether a socket was released, so
 * they depend on nothing else in the process opening or closing descriptors meanwhile.
 */
#include "platform/streamtools/client.h"
#include "platform/streamtools/error_text.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace streamtools;
using sockets_test::descriptors;

using tcp_client = basic_client<isockstream, osockstream>;

// A raw listening socket on a free loopback port.
struct listener {
    int fd = -1;
    long port = 0;
    listener() {
        fd = sockets_test::raw_listener(0);
        EXPECT_GE(fd, 0);
        port = sockets_test::local_port(fd);
    }
    ~listener() { ::close(fd); }
    // Blocks until a connection arrives; the caller must close the returned descriptor.
    int accept_one() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    // True when a connection waits in the backlog.
    bool has_pending() const {
        // The listener is non-blocking only for this one probe, so an empty backlog answers at
        // once; restoring the flags keeps accept_one() blocking.
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int s = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        ::fcntl(fd, F_SETFL, flags);
        // The probe takes the connection it finds off the backlog, so a true answer also ends that
        // connection.
        if (s >= 0)
            ::close(s);
        return s >= 0;
    }
};

// Makes the peer reset the connection: linger off with time 0, then close.
void reset(int accepted) {
    // l_onoff 1 with l_linger 0 makes close drop unsent data and send a reset instead of an
    // orderly end.
    linger hard{1, 0};
    ::setsockopt(accepted, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(accepted);
}

TEST(Client, ConnectsOnlyWhenAskedAndChkConnectsOnce) {
    listener l;
    tcp_client client("127.0.0.1", l.port);
    EXPECT_EQ(client.in(), nullptr);
    EXPECT_FALSE(l.has_pending()) << "constructing connects nothing";
    // The kernel completes the handshake into the backlog, so this returns although nobody has
    // accepted yet.
    client.chk();
    ASSERT_NE(client.in(), nullptr);
    ASSERT_NE(client.out(), nullptr);
    int accepted = l.accept_one();
    ASSERT_GE(accepted, 0);
    client.chk();
    EXPECT_FALSE(l.has_pending()) << "chk() on a connected client does nothing";

    *client.out() << "hello" << std::flush;
    char got[5];
    ASSERT_TRUE(sockets_test::raw_recv_all(accepted, got, 5));
    EXPECT_EQ(std::string(got, 5), "hello");
    ASSERT_TRUE(sockets_test::raw_send_all(accepted, "world", 5));
    char back[5];
    client.in()->read(back, 5);
    EXPECT_EQ(std::string(back, 5), "world");
    ::close(accepted);
}

TEST(Client, ConnectToAClosedPortRaisesWithItsCodeAndChkRetries) {
    long port = sockets_test::free_port();
    tcp_client client("127.0.0.1", port);
    int before = descriptors();
    // The second round shows that a failed chk() leaves the client able to try again and fail the
    // same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client.chk();
            FAIL() << "connected to a closed port";
        } catch (const exception_socket_connect& e) {
            // 111 is the Linux value of ECONNREFUSED, so the expected text is tied to that
            // platform.
            EXPECT_STREQ(e.what(), "error in connect: ECONNREFUSED (111)");
        }
        EXPECT_EQ(client.in(), nullptr);
        EXPECT_EQ(descriptors(), before) << "a failed open keeps no socket";
    }
    // Listening on the very port that just refused lets the same client succeed without being
    // given a new address.
    int l = sockets_test::raw_listener(port);
    if (l < 0)
        GTEST_SKIP() << "the port was taken in the meantime";
    client.chk();
    EXPECT_NE(client.in(), nullptr) << "chk() after a failed open connects again";
    client.close();
    ::close(l);
}

TEST(Client, OpenFailuresOfTheLookupAndThePort) {
    tcp_client client;
    int before = descriptors();
    try {
        client.open("a..b", 80);
        FAIL() << "resolved a malformed name";
    } catch (const exception_socket_gethostbyname& e) {
        std::string text = e.what();
        // The resolver's code can differ between machines, so it is read back from the message:
        // for a text ending in "(1)", atoi sees "1)" and yields 1. The whole text is then rebuilt
        // from that code and compared.
        int code = std::atoi(text.substr(text.rfind('(') + 1).c_str());
        EXPECT_EQ(text, hosterr2str("gethostbyname", code));
    }
    try {
        client.open("127.0.0.1", -1);
        FAIL() << "connected to port -1";
    } catch (const exception_socket_connect& e) {
        // 22 is EINVAL, the errno make_address leaves for a port outside 0..65535; the expected
        // text has no name for it.
        EXPECT_STREQ(e.what(), "error in connect: Unknown error (22)");
    }
    EXPECT_EQ(descriptors(), before);
}

TEST(Client, ReopenEndsTheOldConnection) {
    listener l;
    tcp_client client;
    client.open("127.0.0.1", l.port);
    int first = l.accept_one();
    ASSERT_GE(first, 0);
    *client.out() << "pending"; // not flushed: goes out before the old socket is dropped
    client.reopen();
    int second = l.accept_one();
    ASSERT_GE(second, 0);
    char got[7];
    ASSERT_TRUE(sockets_test::raw_recv_all(first, got, 7));
    EXPECT_EQ(std::string(got, 7), "pending");
    char c;
    // A result of 0 is an orderly end of file; a reset would give -1 instead.
    EXPECT_EQ(::recv(first, &c, 1, 0), 0) << "the peer sees the old connection end";
    *client.out() << "new" << std::flush;
    char three[3];
    ASSERT_TRUE(sockets_test::raw_recv_all(second, three, 3));
    EXPECT_EQ(std::string(three, 3), "new");
    ::close(first);
    ::close(second);
}

TEST(Client, CloseSendsWhatIsHeldThenEndsTheConnectionOnce) {
    listener l;
    tcp_client client("127.0.0.1", l.port);
    client.close(); // no socket: nothing
    client.chk();
    int accepted = l.accept_one();
    ASSERT_GE(accepted, 0);
    // Both ends live in this process, so the count includes the accepted socket. It stays open
    // across close(), and the drop of one is the client's socket alone.
    int before = descriptors();
    *client.out() << "last words";
    client.close();
    EXPECT_EQ(descriptors(), before - 1);
    EXPECT_EQ(client.in(), nullptr);
    EXPECT_EQ(client.out(), nullptr);
    // The error getters must still answer when the streams are gone; 0 here also shows that
    // sending the held text did not fail.
    EXPECT_EQ(client.socket_read_error(), 0);
    EXPECT_EQ(client.socket_write_error(), 0);
    client.close(); // twice: closes once
    EXPECT_EQ(descriptors(), before - 1);

    char got[10];
    // The peer reads only after the client has closed: the ten characters must arrive ahead of the
    // end of file.
    ASSERT_TRUE(sockets_test::raw_recv_all(accepted, got, 10));
    EXPECT_EQ(std::string(got, 10), "last words");
    char c;
    EXPECT_EQ(::recv(accepted, &c, 1, 0), 0);
    ::close(accepted);

    client.chk(); // a closed client counts as not connected
    EXPECT_NE(client.in(), nullptr);
}

TEST(Client, ThrowOnErrorAppliesToExistingAndNewStreams) {
    listener l;
    tcp_client client("127.0.0.1", l.port);
    client.chk();
    int accepted = l.accept_one();
    EXPECT_FALSE(client.throw_on_error());
    EXPECT_EQ(client.in()->exceptions(), std::ios_base::goodbit);
    client.throw_on_error(true);
    EXPECT_TRUE(client.throw_on_error());
    // With eofbit in the mask, even an ordinary end of the connection raises, as the get() below
    // shows.
    const auto all = std::ios_base::badbit | std::ios_base::eofbit | std::ios_base::failbit;
    EXPECT_EQ(client.in()->exceptions(), all);
    EXPECT_EQ(client.out()->exceptions(), all);

    ::close(accepted);
    EXPECT_THROW(client.in()->get(), std::ios_base::failure) << "end of file raises";

    // The old input stream has just failed at end of file; reopening must still succeed and carry
    // the mask over to the new streams.
    client.reopen();
    EXPECT_EQ(client.in()->exceptions(), all) << "new streams follow the setting";
    client.throw_on_error(false);
    EXPECT_EQ(client.out()->exceptions(), std::ios_base::goodbit);
    ::close(l.accept_one());
}

TEST(Client, CloseAfterAPeerResetReleasesTheSocketAndReportsTheShutdown) {
    listener l;
    tcp_client client("127.0.0.1", l.port);
    client.chk();
    // Counted while the client's socket is open and before the peer is accepted; reset() closes
    // the accepted end again, so only the client's socket can change the count.
    int before = descriptors();
    reset(l.accept_one());
    EXPECT_EQ(client.in()->get(), std::char_traits<char>::eof());
    // get() answers eof for a reset just as for an orderly end; the stored errno tells the two
    // apart.
    EXPECT_EQ(client.socket_read_error(), ECONNRESET);
    *client.out() << "unsendable";
    try {
        client.close();
        FAIL() << "shutdown of a reset connection succeeded";
    } catch (const exception_socket_shutdown& e) {
        // The held text cannot be sent either, but the exception that reaches the caller is the
        // one for shutdown. 107 is ENOTCONN on Linux.
        EXPECT_STREQ(e.what(), "error in shutdown: ENOTCONN (107)");
    }
    EXPECT_EQ(client.in(), nullptr);
    EXPECT_EQ(descriptors(), before - 1) << "the socket is released although the shutdown failed";
    client.close(); // nothing left to close
}

TEST(Client, DestroyingClientsAfterAPeerResetRaisesNothingAndLeaksNothing) {
    listener l;
    int before = descriptors();
    // Many rounds make even a single descriptor lost per client show up clearly in the final
    // count.
    for (int i = 0; i < 1000; ++i) {
        auto client = std::make_unique<tcp_client>("127.0.0.1", l.port);
        client->chk();
        reset(l.accept_one());
        // Waiting for eof ensures the reset has arrived before anything is written, so the held
        // text meets a dead connection when the client is destroyed.
        ASSERT_EQ(client->in()->get(), std::char_traits<char>::eof()) << i;
        *client->out() << "held" << i;
        client.reset(); // a destructor that raised would end the program here
    }
    // The starting count was taken before the first client existed, so the two must match exactly.
    EXPECT_EQ(descriptors(), before);
}

} // namespace
