#include "platform/streamtools/client.h"
#include "platform/streamtools/error_text.h"
#include "platform/streamtools/server.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace streamtools;
using namespace std::chrono_literals;
using sockets_test::accepts;
using sockets_test::wait_for;

using tcp_client = basic_client<isockstream, osockstream>;

std::atomic<int> live_connections{0};

// Sends back whatever arrives, as soon as it arrives.
class echo_connection : public basic_connection<isockstream, osockstream> {
public:
    echo_connection() { live_connections.fetch_add(1); }
    ~echo_connection() override { live_connections.fetch_sub(1); }

    void run(isockstream& in, osockstream& out) const override {
        char block[1024];
        for (;;) {
            int c = in.get();
            if (c == std::char_traits<char>::eof())
                return;
            out.put(static_cast<char>(c));
            std::streamsize n = in.readsome(block, sizeof block);
            out.write(block, n);
            if (!out.flush())
                return;
        }
    }
};

using echo_server = server<echo_connection, thread_multi>;

// A server running its accept loop on a thread of its own.
template <class S>
struct running_server {
    long port = 0; // before `server`, which sets it
    std::unique_ptr<S> server;
    std::thread thread;
    std::promise<void> finished;
    std::future<void> done = finished.get_future();

    running_server() : server(sockets_test::make_server<S>(port)) {
        thread = std::thread([this] {
            try {
                server->run();
                finished.set_value();
            } catch (...) {
                finished.set_exception(std::current_exception());
            }
        });
    }
    ~running_server() {
        stop();
        // Connection threads are detached; wait until they are gone.
        wait_for([] { return live_connections.load() == 0; });
    }
    void stop() {
        if (thread.joinable()) {
            try {
                server->close();
            } catch (const exception_socket_close&) {
            }
            // Should close() fail to wake accept, a connection does, so that a
            // failing test ends instead of hanging.
            if (done.wait_for(2s) != std::future_status::ready)
                ::close(sockets_test::raw_connect(port));
            thread.join();
        }
    }
    bool still_running() { return done.wait_for(0s) == std::future_status::timeout; }
};

// One round trip through the echo server on a raw socket; "" when nothing
// came back within ten seconds (a server that stopped accepting leaves the
// connection waiting in the backlog).
std::string echo_once(long port, const std::string& text) {
    int s = sockets_test::raw_connect(port);
    if (s < 0)
        return "";
    timeval limit{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string back(text.size(), '\0');
    bool ok = sockets_test::raw_send_all(s, text.data(), text.size()) &&
              sockets_test::raw_recv_all(s, back.data(), back.size());
    ::close(s);
    return ok ? back : "";
}

TEST(Server, EchoesEveryByteInOrderToManyConcurrentClients) {
    running_server<echo_server> s;
    constexpr int clients = 64;
    constexpr int chunks_per_client = 24;
    std::vector<std::thread> threads;
    std::atomic<int> correct{0};
    for (int id = 0; id < clients; ++id) {
        threads.emplace_back([&, id] {
            std::mt19937 rng(static_cast<unsigned>(id) + 1);
            // Chunk sizes spread evenly over orders of magnitude, from 1 byte
            // to 64 KiB; every client sends both extremes.
            std::vector<std::string> chunks;
            std::size_t total = 0;
            for (int i = 0; i < chunks_per_client; ++i) {
                std::size_t n = i == 0 ? 1
                                : i == 1 ? 65536
                                : static_cast<std::size_t>(std::exp2(std::uniform_real_distribution<double>(0, 16)(rng)));
                std::string chunk(n, '\0');
                for (auto& c : chunk)
                    c = static_cast<char>(rng());
                total += n;
                chunks.push_back(std::move(chunk));
            }
            tcp_client client("127.0.0.1", s.port);
            client.chk();
            // Reading on a second thread keeps both directions moving
            // whatever the socket buffer sizes.
            std::string echoed(total, '\0');
            std::thread reader([&] {
                std::size_t at = 0;
                for (const auto& chunk : chunks) {
                    client.in()->read(echoed.data() + at, static_cast<std::streamsize>(chunk.size()));
                    at += static_cast<std::size_t>(client.in()->gcount());
                }
            });
            for (const auto& chunk : chunks) {
                client.out()->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                client.out()->flush();
            }
            reader.join();
            std::string sent;
            for (const auto& chunk : chunks)
                sent += chunk;
            if (client.out()->good() && client.in()->good() && echoed == sent &&
                client.in()->tellg() == static_cast<std::streamoff>(total))
                correct.fetch_add(1);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(correct.load(), clients);
    EXPECT_TRUE(s.still_running());
}

TEST(Server, CloseFromAnotherThreadEndsABlockedRunPromptly) {
    running_server<echo_server> s;
    std::this_thread::sleep_for(20ms); // let run() block in accept
    auto start = std::chrono::steady_clock::now();
    s.server->close();
    ASSERT_EQ(s.done.wait_for(100ms), std::future_status::ready)
        << "run() still blocked "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
        << " ms after close()";
    s.done.get(); // returned, did not throw
    s.thread.join();
    // The listening socket is gone: nobody accepts on the port any more.
    EXPECT_EQ(sockets_test::raw_connect(s.port), -1);
}

TEST(Server, RunAfterCloseReturnsAtOnceAndASecondCloseReportsEbadf) {
    long port = 0;
    std::unique_ptr<echo_server> s(sockets_test::make_server<echo_server>(port));
    int before = sockets_test::settled_descriptors();
    s->close();
    EXPECT_EQ(sockets_test::descriptors(), before - 1);
    s->run(); // returns at once
    try {
        s->close();
        FAIL() << "a second close found a socket to close";
    } catch (const exception_socket_close& e) {
        EXPECT_STREQ(e.what(), "error in close: EBADF (9)");
    }
}

TEST(Server, OpenFailuresRaiseTheirExceptionAndKeepNoDescriptor) {
    int taken = sockets_test::raw_listener(0);
    ASSERT_GE(taken, 0);
    long busy = sockets_test::local_port(taken);
    int before = sockets_test::settled_descriptors();

    try {
        echo_server s("127.0.0.1", busy);
        FAIL() << "bound a port in use";
    } catch (const exception_socket_bind& e) {
        EXPECT_STREQ(e.what(), "error in bind: EADDRINUSE (98)");
    }
    try {
        echo_server s(busy); // every local address: the same port is in use
        FAIL() << "bound a port in use";
    } catch (const exception_socket_bind& e) {
        EXPECT_STREQ(e.what(), "error in bind: EADDRINUSE (98)");
    }
    try {
        echo_server s("127.0.0.1", 70000);
        FAIL() << "bound a port out of range";
    } catch (const exception_socket_bind& e) {
        EXPECT_STREQ(e.what(), "error in bind: Unknown error (22)");
    }
    try {
        // An empty label cannot be looked up; the resolver fails without the network.
        echo_server s("a..b", 0);
        FAIL() << "resolved a malformed name";
    } catch (const exception_socket_gethostbyname& e) {
        std::string text = e.what();
        int code = std::atoi(text.substr(text.rfind('(') + 1).c_str());
        EXPECT_EQ(text, streamtools::hosterr2str("gethostbyname", code));
        EXPECT_GE(code, 1);
        EXPECT_LE(code, 4);
    }
    EXPECT_EQ(sockets_test::descriptors(), before);
    ::close(taken);
}

// Records what dispatch handed to the connection, then ends.
struct peer_record {
    std::promise<void> seen;
    unsigned address = 0;
    long port = 0;
    std::thread::id serving;
    std::thread::id observed;
    server_base* server = nullptr;
    bool good = false, fail = true;
};
peer_record* current_record = nullptr;

class recording_connection : public basic_connection<isockstream, osockstream> {
public:
    void run(isockstream&, osockstream&) const override {
        current_record->address = address();
        current_record->port = port();
        current_record->serving = serving_thread();
        current_record->observed = std::this_thread::get_id();
        current_record->server = server();
        current_record->good = good();
        current_record->fail = fail();
        current_record->seen.set_value();
    }
};

TEST(Server, DispatchGivesThePeerAndTheServingThread) {
    peer_record record;
    current_record = &record;
    running_server<server<recording_connection, thread_multi>> s;
    int client = sockets_test::raw_connect(s.port);
    ASSERT_GE(client, 0);
    ASSERT_EQ(record.seen.get_future().wait_for(10s), std::future_status::ready);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record.address);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(record.port, sockets_test::local_port(client)) << "the peer port in host byte order";
    EXPECT_EQ(record.serving, record.observed);
    EXPECT_NE(record.serving, std::this_thread::get_id());
    EXPECT_EQ(record.server, s.server.get());
    EXPECT_TRUE(record.good);
    EXPECT_FALSE(record.fail);
    // The connection's run() ended: the server shut the socket down and closed it.
    char c;
    EXPECT_EQ(::recv(client, &c, 1, 0), 0);
    ::close(client);
}

// Blocks in a read until someone shuts the connection down. As a server
// keeps its live connections, the connection is listed under a mutex and
// leaves the list before its run ends, so that shutdown() never reaches a
// deleted connection.
struct blocked_read {
    std::mutex lock;
    const connection_base* live = nullptr;
    std::promise<void> started;
    std::promise<std::pair<bool, int>> ended; // (end of file, error())
};
blocked_read* current_block = nullptr;

class blocking_connection : public basic_connection<isockstream, osockstream> {
public:
    void run(isockstream& in, osockstream&) const override {
        blocked_read* block = current_block;
        {
            std::lock_guard hold(block->lock);
            block->live = this;
        }
        block->started.set_value();
        int c = in.get();
        {
            std::lock_guard hold(block->lock);
            block->live = nullptr;
        }
        block->ended.set_value({c == std::char_traits<char>::eof(), in.error()});
    }
};

TEST(Server, ShutdownFromAnotherThreadEndsABlockedReadWithEndOfFile) {
    blocked_read block;
    current_block = &block;
    auto ended = block.ended.get_future();
    running_server<server<blocking_connection, thread_multi>> s;
    int client = sockets_test::raw_connect(s.port);
    ASSERT_GE(client, 0);
    ASSERT_EQ(block.started.get_future().wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(20ms); // let the read block
    EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout);
    {
        std::lock_guard hold(block.lock);
        ASSERT_NE(block.live, nullptr);
        EXPECT_EQ(block.live->shutdown(), 0);
    }
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "the read did not end";
    auto [eof, error] = ended.get();
    EXPECT_TRUE(eof);
    EXPECT_EQ(error, 0);
    ::close(client);
}

// A connection that is never run.
class idle_connection : public basic_connection<isockstream, osockstream> {};

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Connection, ReleasesItsSocketExactlyOnce) {
    idle_connection* probe = nullptr;
    struct dummy_server : server_base {
        void dispatch(int, unsigned, long) override {}
    } owner;
    int fds[2];

    // Run: the socket is shut down and closed; deleting the connection
    // afterwards leaves a descriptor that reuses the number alone.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    probe = new idle_connection;
    probe->init(owner, fds[0], 0, 0);
    probe->run();
    EXPECT_FALSE(is_open(fds[0]));
    int reused = ::dup(fds[1]);
    ASSERT_EQ(reused, fds[0]) << "the lowest free number is handed out again";
    delete probe;
    EXPECT_TRUE(is_open(reused)) << "the connection closed a descriptor it no longer owned";
    ::close(reused);
    ::close(fds[1]);

    // Never run: the destructor releases the socket it still holds.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    probe = new idle_connection;
    probe->init(owner, fds[0], 0, 0);
    delete probe;
    EXPECT_FALSE(is_open(fds[0]));
    char c;
    EXPECT_EQ(::recv(fds[1], &c, 1, 0), 0) << "the peer sees the end";
    ::close(fds[1]);

    // close() gives the descriptor up: the destructor does not close it again.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    probe = new idle_connection;
    probe->init(owner, fds[0], 0, 0);
    EXPECT_EQ(probe->close(), 0);
    reused = ::dup(fds[1]);
    ASSERT_EQ(reused, fds[0]);
    delete probe;
    EXPECT_TRUE(is_open(reused));
    ::close(reused);
    ::close(fds[1]);

    idle_connection fresh;
    EXPECT_TRUE(fresh.good());
    EXPECT_FALSE(fresh.fail());
    EXPECT_EQ(fresh.server(), nullptr);
    EXPECT_EQ(fresh.serving_thread(), std::thread::id());
}

// Answers with which of its run(...) overloads was called; nothing is
// flushed by hand, so the output stream's destruction must send it.
class which_run_connection : public basic_connection<isockstream, osockstream> {
public:
    using basic_connection::run;
    mutable std::string seen;
    void run(isockstream& in, osockstream& out) const override {
        seen = "both:" + std::string(1, static_cast<char>(in.get()));
        out << seen;
    }
    void run(isockstream& in) const override { seen = "in:" + std::string(1, static_cast<char>(in.get())); }
    void run(osockstream& out) const override {
        seen = "out";
        out << seen;
    }
};

TEST(Connection, EachRunBuildsItsStreamsAndTheOutputIsSentAtTheEnd) {
    struct row {
        const char* name;
        void (*call)(const which_run_connection&, int);
        const char* seen;
        const char* sent;
    };
    const row rows[] = {
        {"run", [](const which_run_connection& c, int fd) { c.run(fd); }, "both:q", "both:q"},
        {"runin", [](const which_run_connection& c, int fd) { c.runin(fd); }, "in:q", ""},
        {"runout", [](const which_run_connection& c, int fd) { c.runout(fd); }, "out", "out"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ASSERT_TRUE(sockets_test::raw_send_all(fds[1], "q", 1));
        which_run_connection c;
        r.call(c, fds[0]);
        EXPECT_EQ(c.seen, r.seen);
        EXPECT_TRUE(is_open(fds[0])) << "the streams never close the socket";
        ::shutdown(fds[0], SHUT_WR);
        std::string sent;
        char ch;
        while (::recv(fds[1], &ch, 1, 0) == 1)
            sent += ch;
        EXPECT_EQ(sent, r.sent);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// A connection class whose construction fails.
class unmakeable_connection : public basic_connection<isockstream, osockstream> {
public:
    unmakeable_connection() { throw std::runtime_error("no room for a connection"); }
};

TEST(Server, AConnectionThatCannotBeMadeClosesItsSocketAndEndsRun) {
    long port = 0;
    std::unique_ptr<server<unmakeable_connection, thread_multi>> s(
        sockets_test::make_server<server<unmakeable_connection, thread_multi>>(port));
    int client = sockets_test::raw_connect(port);
    ASSERT_GE(client, 0);
    int before = sockets_test::settled_descriptors();
    EXPECT_THROW(s->run(), std::runtime_error);
    EXPECT_EQ(sockets_test::descriptors(), before) << "the accepted socket was kept";
    char c;
    EXPECT_EQ(::recv(client, &c, 1, 0), 0) << "the peer sees its connection closed";
    ::close(client);
    s->close();
}

// While the accept loop is held (a server at its connection cap waits for
// connections to end), connections that arrive wait in the listening
// socket's queue. A short queue drops the SYN of every further one: its
// connect stays pending until the kernel sends it again, seconds later, and
// a login behind others' connections waits half a minute. Here the loop
// never runs, so a connection left out of the queue never completes.
TEST(Server, ManyMoreConnectionsThanServedWaitInTheQueueWhileTheLoopIsHeld) {
    constexpr int waiting = 600;
    int somaxconn = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
    if (somaxconn < waiting)
        GTEST_SKIP() << "the kernel bounds every listening queue at " << somaxconn << " (net.core.somaxconn)";
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // The clients' sockets and the few this program has open already.
    constexpr rlim_t needed = waiting + 100;
    if (files.rlim_cur < needed && files.rlim_max >= needed) {
        files.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_GE(files.rlim_cur, needed) << "too few open files allowed";

    long port = 0;
    std::unique_ptr<echo_server> s(sockets_test::make_server<echo_server>(port));
    std::vector<pollfd> clients;
    struct closing {
        std::vector<pollfd>& fds;
        ~closing() {
            for (const pollfd& p : fds)
                ::close(p.fd);
        }
    } close_them{clients};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    for (int i = 0; i < waiting; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        clients.push_back({fd, POLLOUT, 0});
        int made = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(made == 0 || errno == EINPROGRESS) << std::strerror(errno);
    }
    // A connect completes when the listening side answers its SYN, which it
    // does for every connection it has room to queue.
    int connected = 0;
    wait_for(
        [&] {
            for (pollfd& p : clients)
                p.revents = 0;
            ::poll(clients.data(), clients.size(), 100);
            connected = 0;
            for (const pollfd& p : clients) {
                int error = -1;
                socklen_t length = sizeof error;
                if ((p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                    error == 0)
                    ++connected;
            }
            return connected == waiting;
        },
        20s);
    EXPECT_EQ(connected, waiting) << "connections left out of the queue wait for the kernel to try again";
    s->close();
}

// Descriptors of this process that a started program would inherit.
std::set<int> inheritable_descriptors() {
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = ::fcntl(fd, F_GETFD);
        if (flags != -1 && !(flags & FD_CLOEXEC))
            found.insert(fd);
    }
    return found;
}

TEST(Descriptors, ListeningAcceptedAndClientSocketsAreCloseOnExec) {
    auto before = inheritable_descriptors();
    running_server<echo_server> s;
    basic_client<isockstream, osockstream> client("127.0.0.1", s.port);
    client.chk();
    *client.out() << "x" << std::flush;
    ASSERT_EQ(client.in()->get(), 'x'); // the server's side of the connection exists now
    EXPECT_EQ(inheritable_descriptors(), before);
}

TEST(AcceptLoop, SurvivesInterruptedAndAbortedAccepts) {
    sockets_test::interrupting_signal signal;
    running_server<echo_server> s;
    pthread_t loop = s.thread.native_handle();

    int interrupted = accepts().interrupted.load();
    wait_for([&] {
        ::pthread_kill(loop, SIGUSR1);
        return accepts().interrupted.load() >= interrupted + 3 || !s.still_running();
    });
    EXPECT_GE(accepts().interrupted.load(), interrupted + 3) << "the signals never interrupted accept";
    ASSERT_TRUE(s.still_running());
    EXPECT_EQ(echo_once(s.port, "after signals"), "after signals");

    // The failures are injected into the accept calls after the next connection.
    int aborted = accepts().aborted.load();
    struct no_leftovers {
        ~no_leftovers() { accepts().abort_next = 0; }
    } reset_injection;
    accepts().abort_next = 5;
    EXPECT_EQ(echo_once(s.port, "wakes accept"), "wakes accept");
    wait_for([&] { return accepts().aborted.load() == aborted + 5 || !s.still_running(); });
    EXPECT_EQ(accepts().aborted.load(), aborted + 5);
    ASSERT_TRUE(s.still_running());
    EXPECT_EQ(echo_once(s.port, "after aborts"), "after aborts");
}

TEST(AcceptLoop, RecoversWhenDescriptorsRunOut) {
    running_server<echo_server> s;
    constexpr int waiting = 3;
    struct client_sockets {
        int fds[waiting] = {-1, -1, -1};
        ~client_sockets() {
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        }
    } owned;
    int* clients = owned.fds;
    for (int i = 0; i < waiting; ++i) {
        clients[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(clients[i], 0);
    }

    // One connection served first: the undefined-behaviour sanitizer checks
    // a new object's type with a descriptor of its own the first time it sees
    // the type, and would report a false fault when there is none left.
    EXPECT_EQ(echo_once(s.port, "first"), "first");

    // Lower the limit close to what is open, then use up the rest.
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (is_open(fd))
            highest = fd;
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::fcntl(null_fd, F_DUPFD_CLOEXEC, 0)) >= 0;)
        fillers.push_back(fd);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(s.port));
    int out_of_files = accepts().out_of_files.load();
    for (int i = 0; i < waiting; ++i)
        EXPECT_EQ(::connect(clients[i], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    bool starved = wait_for([&] { return accepts().out_of_files.load() >= out_of_files + 3 || !s.still_running(); });

    for (int fd : fillers)
        ::close(fd);
    ::close(null_fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(s.still_running());
    ASSERT_TRUE(starved) << "accept never ran out of descriptors";

    // Every connection that waited is served once descriptors are free.
    for (int i = 0; i < waiting; ++i) {
        int c = clients[i];
        timeval limit{10, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ASSERT_TRUE(sockets_test::raw_send_all(c, "ping", 4));
        char back[4];
        ASSERT_TRUE(sockets_test::raw_recv_all(c, back, 4));
        EXPECT_EQ(std::string(back, 4), "ping");
    }
    EXPECT_EQ(echo_once(s.port, "new"), "new");
}

TEST(AcceptLoop, OtherAcceptFailuresEndRunWithTheException) {
    struct never_opened : server_base {
        void dispatch(int, unsigned, long) override {}
    } s;
    try {
        s.run();
        FAIL() << "run() without a listening socket returned";
    } catch (const exception_socket_accept& e) {
        EXPECT_STREQ(e.what(), "error in accept: EBADF (9)");
    }
}

} // namespace
