/*
 * Drives the socket streams over local socket pairs: one end belongs to the stream under test,
 * while the test reads or fills the other end with raw calls, so what is collected, sent, received
 * or skipped can be checked byte by byte. The output tests look at the far end between writes to
 * see when data leaves the stream. The input tests usually queue data first and then compare
 * reads, put-backs and positions with the known pattern. The last test moves a large block between
 * two threads while signals keep interrupting both. The streams borrow their descriptors, so each
 * pair has to outlive the streams built on it.
 */
#include "platform/streamtools/sockstream.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace streamtools;
using sockets_test::raw_recv_all;
using sockets_test::raw_send_all;

// A connected pair of stream sockets; `near` is used through the streams,
// `far` is driven by hand.
struct socket_pair {
    // -1 marks an end that is not open, and the destructor skips it.
    int near = -1;
    int far = -1;
    socket_pair() {
        int fds[2];
        // EXPECT is used because the ASSERT macros return from the enclosing function, which a
        // constructor does not allow.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        near = fds[0];
        far = fds[1];
    }
    ~socket_pair() {
        if (near >= 0)
            ::close(near);
        if (far >= 0)
            ::close(far);
    }
    void close_far() {
        ::close(far);
        // Forgetting the number keeps the destructor from closing it a second time, when it may
        // already belong to another descriptor.
        far = -1;
    }
};

// Bytes waiting on a socket, read without blocking; -1 when none.
ssize_t pending_bytes(int socket, std::vector<char>& into) {
    into.assign(8192, 0);
    ssize_t n = ::recv(socket, into.data(), into.size(), MSG_DONTWAIT);
    // An orderly end of file returns 0 and an empty queue returns -1; `into` is empty in both
    // cases, so callers compare the return value.
    into.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}

// Makes repeatable data in which a shift shows up. With seed 1 the first values are 7, 138 and 18
// (2 * 131 + 7 = 269, less 251). The pattern repeats only every 251 bytes, and 1,024 is not a
// multiple of that, so losing or repeating one full buffer changes the comparison.
std::string byte_pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return s;
}

// Both ways of writing must fill the same buffer, so the same checks run for single characters and
// for blocks. Looking at the far end after 1,023 characters and again after one more pins the
// exact point at which the buffer is sent.
TEST(OutputSockStream, CollectsOneBufferBeforeSendingItInOneWrite) {
    struct route {
        const char* name;
        void (*write)(osockstream&, const std::string&);
    };
    const route routes[] = {
        {"put", [](osockstream& o, const std::string& s) { for (char c : s) o.put(c); }},
        {"write", [](osockstream& o, const std::string& s) { o.write(s.data(), static_cast<std::streamsize>(s.size())); }},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        socket_pair p;
        osockstream out(p.near);
        std::vector<char> got;
        std::string data = byte_pattern(1024);

        r.write(out, data.substr(0, 1023));
        EXPECT_EQ(pending_bytes(p.far, got), -1) << "1,023 characters stay collected";
        r.write(out, data.substr(1023, 1));
        ASSERT_EQ(pending_bytes(p.far, got), 1024) << "the 1,024th sends all of them in one call";
        EXPECT_EQ(std::string(got.begin(), got.end()), data);

        // Four characters do not fill the buffer, so they leave only with the flush. This also
        // shows that the buffer starts empty again after a full send.
        r.write(out, "tail");
        EXPECT_EQ(pending_bytes(p.far, got), -1);
        out.flush();
        ASSERT_EQ(pending_bytes(p.far, got), 4);
        EXPECT_TRUE(out.good());
        EXPECT_EQ(out.error(), 0);
    }
}

// Mixes blocks of 0 to 5,000 bytes with short formatted numbers. A block too large to collect must
// not overtake digits still waiting in the buffer, or the received text differs from `expected`.
TEST(OutputSockStream, BulkWritesKeepOrderWithCollectedCharacters) {
    socket_pair p;
    std::string expected;
    {
        // Nobody reads while this stream writes, so the whole output has to fit into the socket's
        // own buffering. It is at most 40 * 5,000 bytes plus 70 digits, or 200,070; a much larger
        // total would block the write for good.
        osockstream out(p.near);
        std::mt19937 rng(7);
        for (int i = 0; i < 40; ++i) {
            std::size_t n = std::uniform_int_distribution<std::size_t>(0, 5000)(rng);
            std::string chunk = byte_pattern(n, static_cast<unsigned>(i));
            out.write(chunk.data(), static_cast<std::streamsize>(n));
            expected += chunk;
            out << i;
            expected += std::to_string(i);
        }
        ASSERT_TRUE(out.good());
    } // the destructor sends the rest
    std::string got(expected.size(), '\0');
    ASSERT_TRUE(raw_recv_all(p.far, got.data(), got.size()));
    EXPECT_EQ(got, expected);
    std::vector<char> extra;
    EXPECT_EQ(pending_bytes(p.far, extra), -1) << "nothing is sent twice";
}

// The text written first must appear on neither socket: not on the old one, because it was never
// flushed, and not on the new one, because switching drops it.
TEST(OutputSockStream, SetsocketDiscardsUnsentCharactersAndClearsTheState) {
    socket_pair first, second;
    osockstream out(first.near);
    out << "never sent";
    // With badbit set, later output would be ignored, so "sent" arrives only if setsocket clears
    // the state as well.
    out.setstate(std::ios_base::badbit);
    out.setsocket(second.near);
    EXPECT_TRUE(out.good());
    out << "sent" << std::flush;
    std::vector<char> got;
    EXPECT_EQ(pending_bytes(first.far, got), -1);
    ASSERT_EQ(pending_bytes(second.far, got), 4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "sent");
}

// A send to a closed peer normally raises SIGPIPE, whose default action ends the whole test
// program. Getting as far as the EPIPE checks therefore shows that the signal was suppressed.
TEST(OutputSockStream, WriteToAClosedPeerFailsTheStreamWithoutASignal) {
    socket_pair p;
    p.close_far();
    osockstream out(p.near);
    std::string data = byte_pattern(3000);
    out.write(data.data(), static_cast<std::streamsize>(data.size())); // goes straight out and fails
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.error(), EPIPE);

    // One character is only collected, so here the failure comes up in the flush and not in the
    // write. Both paths must set badbit and keep the error number.
    osockstream small(p.near);
    small << "x" << std::flush;
    EXPECT_TRUE(small.bad());
    EXPECT_EQ(small.error(), EPIPE);
}

TEST(InputSockStream, BulkReadWaitsForAllAndTellgCountsIt) {
    socket_pair p;
    std::string data = byte_pattern(3000);
    ASSERT_TRUE(raw_send_all(p.far, data.data(), data.size()));
    isockstream in(p.near);
    std::string got(3000, '\0');
    in.read(got.data(), 3000);
    EXPECT_EQ(in.gcount(), 3000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(in.tellg(), 3000);
}

// The sender delivers pieces of up to 9,000 bytes while single reads ask for up to 70,000, so one
// read often has to gather several arrivals. The two generators have different seeds, which keeps
// piece and read borders from lining up.
TEST(InputSockStream, BulkReadAcrossSlowArrivals) {
    socket_pair p;
    std::string data = byte_pattern(200000);
    std::thread sender([&] {
        std::mt19937 rng(3);
        std::size_t at = 0;
        while (at < data.size()) {
            std::size_t n = std::min<std::size_t>(data.size() - at, std::uniform_int_distribution<std::size_t>(1, 9000)(rng));
            raw_send_all(p.far, data.data() + at, n);
            at += n;
        }
    });
    isockstream in(p.near);
    std::string got(data.size(), '\0');
    std::size_t at = 0;
    std::mt19937 rng(5);
    while (at < data.size()) {
        // The minimum trims the last request to what is left. Asking for more would wait for bytes
        // the sender never sends.
        std::size_t n = std::min<std::size_t>(data.size() - at, std::uniform_int_distribution<std::size_t>(1, 70000)(rng));
        in.read(got.data() + at, static_cast<std::streamsize>(n));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(n));
        at += n;
    }
    sender.join();
    EXPECT_EQ(got, data);
    EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(data.size()));
}

// The position follows the reader, not the socket: two reads give 2, the unget takes it back to 1,
// reading 'b' again gives 2, and the block of four ends at 6.
TEST(InputSockStream, TellgCountsSingleCharacterReadsAndPutBacks) {
    socket_pair p;
    ASSERT_TRUE(raw_send_all(p.far, "abcdefgh", 8));
    isockstream in(p.near);
    EXPECT_EQ(in.get(), 'a');
    EXPECT_EQ(in.get(), 'b');
    EXPECT_EQ(in.tellg(), 2);
    in.unget();
    EXPECT_EQ(in.tellg(), 1);
    EXPECT_EQ(in.get(), 'b');
    char four[4];
    in.read(four, 4);
    EXPECT_EQ(std::string(four, 4), "cdef");
    EXPECT_EQ(in.tellg(), 6);
}

TEST(InputSockStream, SeekForwardSkipsAndStopsAtEndOfFile) {
    socket_pair p;
    std::string data = byte_pattern(50);
    ASSERT_TRUE(raw_send_all(p.far, data.data(), 10));
    isockstream in(p.near);
    char ten[10];
    in.read(ten, 10);
    ASSERT_EQ(in.tellg(), 10);

    ASSERT_TRUE(raw_send_all(p.far, data.data() + 10, 40));
    ::shutdown(p.far, SHUT_WR);
    // Asks for 100 characters when only 40 are still to come. The shutdown of the sending side
    // marks the end, so the skip stops at 10 + 40 = 50. Since tellg returns -1 on a failed stream,
    // the 50 also shows that a short skip is no failure.
    in.seekg(100, std::ios_base::cur);
    EXPECT_EQ(in.tellg(), 50) << "the skip ends with the 40 characters that came";

    // Seeking to the current position succeeds; anywhere else is refused.
    in.seekg(std::streampos(50));
    EXPECT_FALSE(in.fail());
    // Position 20 lies behind the reader, and those characters have already been consumed, so the
    // seek must fail.
    in.seekg(std::streampos(20));
    EXPECT_TRUE(in.fail());
}

// Skipped characters have to be taken off the socket and counted like read ones. The last ten
// bytes prove that the skip stopped at exactly 9,990.
TEST(InputSockStream, SkipOfManyBuffersCountsEveryCharacter) {
    socket_pair p;
    std::string data = byte_pattern(10000);
    ASSERT_TRUE(raw_send_all(p.far, data.data(), data.size()));
    isockstream in(p.near);
    in.seekg(9990, std::ios_base::cur);
    EXPECT_EQ(in.tellg(), 9990);
    char rest[10];
    in.read(rest, 10);
    EXPECT_EQ(std::string(rest, 10), data.substr(9990));
}

// The last characters of a used-up buffer must survive the next receive. After the refill the
// position is `area` + 1; three ungets lead to `area` - 2, so the first stays in the new data and
// the other two reach into the kept characters.
TEST(InputSockStream, PutBackReachesKeptCharactersAfterARefill) {
    constexpr std::size_t area = streamtools::basic_isockbuf<char>::buffer_size;
    socket_pair p;
    std::string data = byte_pattern(area + 476);
    ASSERT_TRUE(raw_send_all(p.far, data.data(), data.size()));
    isockstream in(p.near);
    std::string first(area, '\0');
    // Split in two because a single read of `area` characters would go straight to the destination
    // and leave the buffer out of the test.
    in.read(first.data(), area - 24); // through the buffer
    in.read(first.data(), 24);        // empties the buffer
    // get() returns values from 0 to 255, while a plain char may be negative, hence the cast.
    ASSERT_EQ(in.get(), static_cast<unsigned char>(data[area])); // refill
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(in.unget()) << i;
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[area - 2]));

    // A different character put back is what the next read returns.
    ASSERT_TRUE(in.putback('#'));
    EXPECT_EQ(in.get(), '#');
}

// These characters go directly to the caller, yet the last 64 must still be available for
// put-back. The 65th unget is refused.
TEST(InputSockStream, PutBackAfterALargeReadKeepsSixtyFourCharacters) {
    constexpr std::size_t large = streamtools::basic_isockbuf<char>::buffer_size;
    socket_pair p;
    std::string data = byte_pattern(large + 1);
    ASSERT_TRUE(raw_send_all(p.far, data.data(), data.size()));
    isockstream in(p.near);
    std::string got(large, '\0');
    in.read(got.data(), large); // large enough to go straight into `got`
    ASSERT_EQ(got, data.substr(0, large));
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(in.unget()) << i;
    EXPECT_FALSE(in.unget()) << "at most 64 characters can be put back";
    // The refused unget set badbit, and read would deliver nothing until that is cleared.
    in.clear();
    std::string again(65, '\0');
    // Takes the 64 characters put back and then the one byte not read before, so the join between
    // kept and new data is checked too.
    in.read(again.data(), 65);
    EXPECT_EQ(again, data.substr(large - 64, 65));
}

TEST(InputSockStream, UngetOnAFreshStreamFails) {
    socket_pair p;
    isockstream in(p.near);
    in.unget();
    EXPECT_TRUE(in.bad());
}

// A closed peer and a failed receive leave the same stream state, eofbit and failbit with nothing
// read. Only error() tells them apart: 0 for an orderly end, the error number otherwise.
TEST(InputSockStream, EndOfFileAndReceiveFailures) {
    struct row {
        const char* name;
        bool close_peer;
        bool bad_descriptor;
        int error;
    };
    const row rows[] = {
        {"peer closed", true, false, 0},
        {"receive failed", false, true, EBADF},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        socket_pair p;
        ASSERT_TRUE(raw_send_all(p.far, "ab", 2));
        if (r.close_peer)
            p.close_far();
        isockstream in(r.bad_descriptor ? -1 : p.near);
        if (!r.bad_descriptor) {
            char two[2];
            // Bytes sent before the peer closed are still delivered, so they are read first and
            // the next read meets the end.
            in.read(two, 2);
        }
        char more[8];
        in.read(more, 8);
        EXPECT_TRUE(in.eof());
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(in.gcount(), 0);
        EXPECT_EQ(in.error(), r.error);
        in.clear();
        EXPECT_EQ(in.get(), std::char_traits<char>::eof()) << "every later read ends the same way";
    }
}

// The first get() may already have pulled the rest of "old old" into the buffer. None of it may
// show up after the switch, and the position restarts, giving 3 and not 4.
TEST(InputSockStream, SetsocketDropsUnreadCharactersAndClearsTheState) {
    socket_pair first, second;
    ASSERT_TRUE(raw_send_all(first.far, "old old", 7));
    ASSERT_TRUE(raw_send_all(second.far, "new", 3));
    isockstream in(first.near);
    EXPECT_EQ(in.get(), 'o');
    in.setstate(std::ios_base::failbit);
    in.setsocket(second.near);
    EXPECT_TRUE(in.good());
    char three[3];
    in.read(three, 3);
    EXPECT_EQ(std::string(three, 3), "new");
    EXPECT_EQ(in.tellg(), 3) << "a fresh buffer counts from zero";
}

// The wide streams carry the bytes of each wchar_t as they lie in memory, so a receive can end in
// the middle of a character. The second half of the test forces this, assuming four-byte
// characters: 6 bytes are one character and half of the next.
TEST(WideSockStreams, RoundTripAndCharactersSplitAcrossReceives) {
    socket_pair p;
    const std::wstring text = L"h\u00e9llo w\u00f6rld \u20ac";
    {
        wosockstream out(p.near);
        out << text << std::flush;
        EXPECT_TRUE(out.good());
    }
    std::wstring got(text.size(), L'\0');
    {
        wisockstream in(p.far);
        in.read(got.data(), static_cast<std::streamsize>(got.size()));
        EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(text.size()));
    }
    EXPECT_EQ(got, text);

    // Six bytes, then the last two of the second character later.
    const wchar_t two[2] = {L'\u00e9', L'\u20ac'};
    const char* bytes = reinterpret_cast<const char*>(two);
    wisockstream in(p.far);
    // `near` still works although the stream that used it is gone: destroying a stream does not
    // close its socket.
    ASSERT_TRUE(raw_send_all(p.near, bytes, 6));
    std::thread late([&] {
        // The pause gives the reader time to take the first six bytes alone, so it has to keep the
        // half character until the rest arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        raw_send_all(p.near, bytes + 6, 2);
    });
    wchar_t out[2] = {};
    in.read(out, 2);
    late.join();
    EXPECT_EQ(in.gcount(), 2);
    EXPECT_EQ(out[0], two[0]);
    EXPECT_EQ(out[1], two[1]);
}

// Signals without SA_RESTART interrupt blocked sends and receives (EINTR, or
// a short count after part of the data moved); nothing may be lost or doubled.
TEST(SockStreams, SignalsDoNotLoseOrRepeatData) {
    // Declared first and so destroyed last: while threads can still be signalled the handler must
    // stay in place, because the default action of SIGUSR1 ends the process.
    sockets_test::interrupting_signal signal;
    socket_pair p;
    // Small socket buffers make both sides block often in the 3 MiB transfer, which gives the
    // signals calls to interrupt.
    int small = 4096;
    ::setsockopt(p.near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(p.far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    std::string data = byte_pattern(3 << 20, 9);
    std::atomic<bool> writing{true};
    std::atomic<bool> writer_ok{false};
    std::atomic<int> write_error{-1};
    pthread_t writer_thread{};
    std::atomic<bool> writer_ready{false};
    std::atomic<bool> go{false};
    std::thread writer([&] {
        // The id is a plain variable, so it is stored before the atomic flag. Whoever sees the
        // flag set may then read the id.
        writer_thread = pthread_self();
        writer_ready = true;
        // Not before both threads had a signal: a fast transfer on a busy
        // machine could otherwise end before the first one is sent.
        while (!go)
            std::this_thread::yield();
        osockstream out(p.near);
        std::mt19937 rng(11);
        std::size_t at = 0;
        while (at < data.size()) {
            std::size_t n = std::min<std::size_t>(data.size() - at, std::uniform_int_distribution<std::size_t>(1, 200000)(rng));
            out.write(data.data() + at, static_cast<std::streamsize>(n));
            at += n;
        }
        // Flushes before the result is taken, so a failure while sending the last collected
        // characters is counted too.
        out.flush();
        writer_ok = out.good();
        write_error = out.error();
        ::shutdown(p.near, SHUT_WR); // a reader still waiting for lost bytes sees the end
        writing = false;
    });
    std::string got(data.size(), '\0');
    pthread_t reader_thread{};
    std::atomic<bool> reader_ready{false};
    std::atomic<bool> reader_ok{false};
    std::thread reader([&] {
        reader_thread = pthread_self();
        reader_ready = true;
        isockstream in(p.far);
        std::mt19937 rng(13);
        std::size_t at = 0;
        while (at < got.size() && in) {
            std::size_t n = std::min<std::size_t>(got.size() - at, std::uniform_int_distribution<std::size_t>(1, 50000)(rng));
            in.read(got.data() + at, static_cast<std::streamsize>(n));
            // Adds what really arrived, so a short read ends the loop with `at` below the full
            // size and `reader_ok` stays false.
            at += static_cast<std::size_t>(in.gcount());
        }
        reader_ok = in.good() && at == got.size();
        ::shutdown(p.far, SHUT_RDWR); // a writer still sending after a failed read stops too
    });
    // Both ids must be set before the first pthread_kill uses them.
    while (!writer_ready || !reader_ready)
        std::this_thread::yield();
    // The counter covers the whole process and is not reset, so only the difference counts.
    int before = sockets_test::interrupting_signal::delivered();
    ::pthread_kill(writer_thread, SIGUSR1);
    ::pthread_kill(reader_thread, SIGUSR1);
    // Waits up to about five seconds for both first signals to be handled before the transfer may
    // start.
    for (int i = 0; i < 5000 && sockets_test::interrupting_signal::delivered() < before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    go = true;
    while (writing) {
        ::pthread_kill(writer_thread, SIGUSR1);
        ::pthread_kill(reader_thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Joined only after the signalling loop, since the id of a joined thread must no longer be
    // used.
    writer.join();
    reader.join();
    EXPECT_GT(sockets_test::interrupting_signal::delivered(), before);
    EXPECT_TRUE(writer_ok);
    EXPECT_EQ(write_error, 0);
    EXPECT_TRUE(reader_ok);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 3 MiB strings.
    EXPECT_TRUE(got == data) << "bytes lost, repeated or out of order";
}

} // namespace
