// Connections that never log in cannot keep a login out. An attacker on the
// server's own address holds as many sessions that never log in as the
// address may have, and more idle connections than the server serves, and
// renews each as soon as the server closes it; meanwhile root logs in over
// and over, and each login gets through promptly.
//
// The attack is 32 sessions and 300 idle connections against a cap of 128
// connections. The default run bounds the time of a login generously (the
// machine may be loaded, the build slow); TREL_LOGIN_FLOOD=strict holds each
// login to 2 s and prints how long each took.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/password.h"
#include "client/odb.h"
#include "protocol/session/CmdCreateSession.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "testing/temp_dir.h"

namespace login_flood_test {

using namespace trel;
using namespace std::chrono_literals;

// Holds its sockets to the server from one thread: a socket that is to hold
// a session sends a session request once connected; every socket the
// server closes (or refuses) is opened again at once.
class attacker {
public:
    attacker(long port, std::size_t sessions, std::size_t idle) : _port(port)
    {
        for (std::size_t i = 0; i < sessions + idle; ++i)
            _held.push_back({-1, i < sessions});
        _running = std::thread([this] { run(); });
    }
    ~attacker()
    {
        _stop = true;
        _running.join();
        for (const held& h : _held)
            if (h.fd >= 0)
                ::close(h.fd);
    }
    attacker(const attacker&) = delete;
    attacker& operator=(const attacker&) = delete;

    std::size_t renewed() const { return _renewed.load(); }

private:
    struct held {
        int fd;
        bool session;
    };

    void open(held& h)
    {
        if (h.fd >= 0) {
            ::close(h.fd);
            ++_renewed;
        }
        h.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_port));
        (void)::connect(h.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (!h.session)
            return;
        // The request goes out once the connection is made.
        pollfd p{h.fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0 && (p.revents & POLLOUT))
            (void)!::send(h.fd, _create.data(), _create.size(), MSG_NOSIGNAL);
    }

    void run()
    {
        for (held& h : _held)
            open(h);
        std::vector<pollfd> polled(_held.size());
        char buffer[4096];
        while (!_stop) {
            for (std::size_t i = 0; i < _held.size(); ++i)
                polled[i] = {_held[i].fd, POLLIN, 0};
            if (::poll(polled.data(), polled.size(), 20) <= 0)
                continue;
            for (std::size_t i = 0; i < _held.size(); ++i) {
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // A reply is read and the session kept; the end of the
                // connection, a refusal included, is met by a new one.
                const ssize_t n = ::recv(_held[i].fd, buffer, sizeof buffer, 0);
                if (n > 0 && _held[i].session)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                open(_held[i]);
            }
        }
    }

    const long _port;
    const std::string _create = looptest::raw_client::bytes_of(CmdCreateSession());
    std::vector<held> _held;
    std::atomic<bool> _stop{false};
    std::atomic<std::size_t> _renewed{0};
    std::thread _running;
};

TEST(LoginFlood, ConnectionsThatNeverLogInNeverKeepAPromptLoginOut)
{
    const char* mode = std::getenv("TREL_LOGIN_FLOOD");
    const bool strict = mode && std::string(mode) == "strict";
    const std::size_t sessions = 32;
    const std::size_t idle = 300;
    connection_limits limits;
    limits.max_connections = 128;
    limits.sessions_without_login = sessions;
    const auto bound = strict ? 2s : 30s;
    // The attacker's sockets and the server's ends of them live in this
    // process.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 1024 && files.rlim_max >= 1024) {
        files.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_GE(files.rlim_cur, 1024u) << "too few open files allowed for the attack";

    testkit::temp_dir dir;
    DOMServerFactory::create_server(dir / "server");
    std::unique_ptr<DatabaseServer> server;
    std::thread accept;
    long port = 0;
    const auto start = [&](const connection_limits& with) {
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, directory(dir / "server"),
                                                    directory(dir / "databases"),
                                                    std::set<DatabaseServer::startup_options>(), with);
        });
    };
    start(connection_limits());
    ASSERT_TRUE(server->stopped());
    server->set_root_password(password("toor"));
    servertest::stop_server(server, accept);
    start(limits);

    {
        attacker held(port, sessions, idle);
        // The attacker holds every place the server has.
        ASSERT_TRUE(looptest::wait_for([&] { return server->connection_count() >= limits.max_connections; }));
        ASSERT_TRUE(looptest::wait_for([&] { return server->sessions().size() > 0; }));
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const auto began = std::chrono::steady_clock::now();
            EXPECT_NO_THROW({
                cataloguetest::client root(new odb("127.0.0.1", int(port), database_name::server, user_id("root"),
                                                   password("toor")));
                EXPECT_TRUE(root->is_connected());
            });
            const auto took = std::chrono::steady_clock::now() - began;
            EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
            if (strict)
                std::printf("login %d: %lld ms\n", i,
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
        // The attack was under way all along: its holdings were given up
        // and renewed.
        EXPECT_GT(server->connections_given_way(), 0u);
        EXPECT_GT(held.renewed(), 0u);
    }
    servertest::stop_server(server, accept);
}

} // namespace login_flood_test
