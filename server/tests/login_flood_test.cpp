// Connections that never log in cannot keep a login out, whatever they hold
// their places with: idle connections, sessions that never log in, logins
// sent all but their last bytes, or wrong passwords whose answers wait their
// turn. Attackers on the server's own address renew each place as soon as
// the server closes it; meanwhile root logs in, from that address and from
// another, and each login gets through promptly.
//
// The default runs bound the time of a login generously (the machine may be
// loaded, the build slow) and print how long each took;
// TREL_LOGIN_FLOOD=strict holds each login to 2 s.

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
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/password.h"
#include "client/odb.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/wire_io.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "srl/bin/record_layout.h"
#include "testing/temp_dir.h"

namespace login_flood_test {

using namespace trel;
using namespace std::chrono_literals;

// What an attacker's socket holds its place with.
enum class hold {
    // Connects and says nothing.
    idle,
    // Makes a session and says nothing more.
    session,
    // Makes a session and sends all but the last 5 bytes of a login.
    half_login,
    // Makes a session and logs in as root with a wrong password, and waits
    // for the answer.
    wrong_password,
};

// Holds its sockets to the server from one thread: each does what its hold
// says once connected; every socket the server closes (or answers, for a
// wrong password) is opened again at once.
class attacker {
public:
    attacker(long port, const std::vector<std::pair<hold, std::size_t>>& holds) : _port(port)
    {
        for (const auto& [what, count] : holds)
            for (std::size_t i = 0; i < count; ++i)
                _held.push_back({-1, what, {}, false, {}});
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
        hold what;
        // The bytes of the reply being read, whether the login went out, and
        // what waits for the socket to take it.
        std::string reply;
        bool login_sent = false;
        std::string pending;
    };

    void open(held& h)
    {
        if (h.fd >= 0) {
            ::close(h.fd);
            ++_renewed;
        }
        h.reply.clear();
        h.login_sent = false;
        h.pending.clear();
        h.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_port));
        (void)::connect(h.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Sent once the connection is made, without waiting for it here.
        if (h.what != hold::idle)
            h.pending = _create;
    }

    // Sends what the socket takes of its pending bytes; false: renew it.
    static bool send_pending(held& h)
    {
        const ssize_t n = ::send(h.fd, h.pending.data(), h.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            h.pending.erase(0, std::size_t(n));
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // The session a whole reply names, or none while it is not whole.
    static std::optional<ref<DBSession>> session_of(const std::string& reply)
    {
        using trel::record_layout::library_header_size;
        if (reply.size() < std::size_t(library_header_size))
            return std::nullopt;
        std::uint64_t rest = 0;
        for (int i = 7; i >= 0; --i)
            rest = rest << 8 | static_cast<unsigned char>(reply[std::size_t(12 + i)]);
        if (reply.size() < std::size_t(library_header_size) + rest)
            return std::nullopt;
        try {
            std::istringstream in(reply);
            prototest::wire_model model;
            srl_bin reader(model);
            return looptest::named(*read_reply(reader, in));
        } catch (const std::exception&) {
            return ref<DBSession>();
        }
    }

    // What the socket does with bytes from the server; false: renew it.
    bool heard(held& h, const char* bytes, std::size_t n)
    {
        if (h.what == hold::session || h.what == hold::idle)
            return true;
        if (h.login_sent)
            return h.what == hold::half_login;
        h.reply.append(bytes, n);
        const auto session = session_of(h.reply);
        if (!session)
            return true;
        const std::string login = looptest::raw_client::bytes_of(
            CmdLogin(*session, user_id("root"), password(h.what == hold::wrong_password ? "guess" : "toor")));
        h.pending = h.what == hold::half_login ? login.substr(0, login.size() - 5) : login;
        h.login_sent = true;
        return true;
    }

    void run()
    {
        for (held& h : _held)
            open(h);
        std::vector<pollfd> polled(_held.size());
        char buffer[4096];
        while (!_stop) {
            for (std::size_t i = 0; i < _held.size(); ++i)
                polled[i] = {_held[i].fd, short(POLLIN | (_held[i].pending.empty() ? 0 : POLLOUT)), 0};
            if (::poll(polled.data(), polled.size(), 5) <= 0)
                continue;
            for (std::size_t i = 0; i < _held.size(); ++i) {
                if ((polled[i].revents & POLLOUT) && !send_pending(_held[i])) {
                    open(_held[i]);
                    continue;
                }
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // The end of the connection, a refusal included, is met by a
                // new one.
                const ssize_t n = ::recv(_held[i].fd, buffer, sizeof buffer, 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                if (n > 0 && heard(_held[i], buffer, std::size_t(n)))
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

// A server with root's password "toor" and the limits given, in a
// temporary directory, for the attack; stopped when it goes.
class flooded_server {
public:
    explicit flooded_server(const connection_limits& limits)
    {
        // The attacker's sockets and the server's ends of them live in
        // this process.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 1024 && files.rlim_max >= 1024) {
            files.rlim_cur = 1024;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        DOMServerFactory::create_server(dir / "server");
        start(connection_limits());
        server->set_root_password(password("toor"));
        servertest::stop_server(server, accept);
        start(limits);
    }
    ~flooded_server() { servertest::stop_server(server, accept); }

    testkit::temp_dir dir;
    std::unique_ptr<DatabaseServer> server;
    std::thread accept;
    long port = 0;

private:
    void start(const connection_limits& with)
    {
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, directory(dir / "server"),
                                                    directory(dir / "databases"),
                                                    std::set<DatabaseServer::startup_options>(), with);
        });
    }
};

bool strict_mode()
{
    const char* mode = std::getenv("TREL_LOGIN_FLOOD");
    return mode && std::string(mode) == "strict";
}

bool enough_files()
{
    rlimit files{};
    return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 1024;
}

// Root's whole handshake through the client library, from 127.0.0.1.
// Among attackers renewed as fast as they give way, a login's own
// connection may be the one that waited the longest between two of its
// steps: it is told so, and connects again as the refusal says. A server
// that kept root out would refuse every try.
void log_in_with_the_library(long port)
{
    constexpr int tries = 3;
    for (int t = 1;; ++t) {
        try {
            cataloguetest::client root(
                new odb("127.0.0.1", int(port), database_name::server, user_id("root"), password("toor")));
            EXPECT_TRUE(root->is_connected());
            if (t > 1)
                std::printf("a login connected again %d time(s) after giving way\n", t - 1);
            return;
        } catch (const std::exception& e) {
            if (t == tries || std::string(e.what()).find("gave way to a newer one") == std::string::npos)
                throw;
        }
    }
}

// One try of root's login from another address: empty when every step was
// answered with success, else the step that was not.
std::string try_log_in_from(const char* address, long port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return "connecting the socket";
    }
    streamtools::isockstream in(fd);
    const auto said = [&](const Cmd& request) {
        const std::string bytes = looptest::raw_client::bytes_of(request);
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            return std::unique_ptr<ResponseSessionBase>();
        try {
            prototest::wire_model model;
            srl_bin reader(model);
            return read_reply(reader, in);
        } catch (const std::exception&) {
            return std::unique_ptr<ResponseSessionBase>();
        }
    };
    const auto step = [&]() -> std::string {
        const auto made = said(CmdCreateSession());
        if (looptest::class_of(made.get()) != "trel::ResponseSuccess")
            return "the session: " + looptest::class_of(made.get());
        const ref<DBSession> session = looptest::named(*made);
        const auto login = said(CmdLogin(session, user_id("root"), password("toor")));
        if (looptest::class_of(login.get()) != "trel::ResponseSuccess")
            return "the login: " + looptest::class_of(login.get());
        const auto connect = said(CmdConnect(session, database_name::server));
        if (looptest::class_of(connect.get()) != "trel::ResponseConnect")
            return "the connect: " + looptest::class_of(connect.get());
        return "";
    };
    const std::string failed = step();
    ::close(fd);
    return failed;
}

// Root's login from another address of this machine, over a socket of its
// own: a session, the login and the connect, each answered with success.
// As the library's, a try whose connection gave way between two steps is
// made again; every try refused fails the login.
void log_in_from(const char* address, long port)
{
    constexpr int tries = 3;
    std::string failed;
    for (int t = 1; t <= tries; ++t) {
        failed = try_log_in_from(address, port);
        if (failed.empty()) {
            if (t > 1)
                std::printf("a login from %s connected again %d time(s)\n", address, t - 1);
            return;
        }
    }
    ADD_FAILURE() << "every login from " << address << " failed; the last: " << failed;
}

// Runs the login `times` times, each bounded, and prints how long each took.
void timed_logins(const char* what, int times, const std::function<void()>& login)
{
    const auto bound = strict_mode() ? std::chrono::seconds(2) : std::chrono::seconds(30);
    std::string took_text;
    for (int i = 0; i < times; ++i) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(i));
        const auto began = std::chrono::steady_clock::now();
        login();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        EXPECT_LT(took, bound) << took.count() << " ms";
        took_text += (i ? ", " : "") + std::to_string(took.count());
    }
    std::printf("%s: %s ms\n", what, took_text.c_str());
}

// 32 sessions and 300 idle connections against a cap of 128.
TEST(LoginFlood, ConnectionsThatNeverLogInNeverKeepAPromptLoginOut)
{
    const std::size_t sessions = 32;
    connection_limits limits;
    limits.max_connections = 128;
    limits.sessions_without_login = sessions;
    flooded_server s(limits);
    ASSERT_TRUE(enough_files()) << "too few open files allowed for the attack";
    {
        attacker held(s.port, {{hold::session, sessions}, {hold::idle, 300}});
        // The attacker holds every place the server has.
        ASSERT_TRUE(looptest::wait_for([&] { return s.server->connection_count() >= limits.max_connections; }));
        ASSERT_TRUE(looptest::wait_for([&] { return s.server->sessions().size() > 0; }));
        timed_logins("root logins among idle connections", 8, [&] { log_in_with_the_library(s.port); });
        // The attack was under way all along: its holdings were given up
        // and renewed.
        EXPECT_GT(s.server->connections_given_way(), 0u);
        EXPECT_GT(held.renewed(), 0u);
    }
}

// 100 logins sent but for their last bytes and 100 wrong passwords waiting
// for their answers' turns, against a cap of 64: root logs in from the
// attackers' address and from another.
TEST(LoginFlood, HalfSentLoginsAndWrongPasswordsNeverKeepAPromptLoginOut)
{
    connection_limits limits;
    limits.max_connections = 64;
    flooded_server s(limits);
    ASSERT_TRUE(enough_files()) << "too few open files allowed for the attack";
    {
        attacker held(s.port, {{hold::half_login, 100}, {hold::wrong_password, 100}});
        ASSERT_TRUE(looptest::wait_for([&] { return s.server->connection_count() >= limits.max_connections; }));
        timed_logins("root logins from 127.0.0.1 among half-sent logins and wrong passwords", 10,
                     [&] { log_in_with_the_library(s.port); });
        timed_logins("root logins from 127.0.0.2 among half-sent logins and wrong passwords", 10,
                     [&] { log_in_from("127.0.0.2", s.port); });
        EXPECT_GT(s.server->connections_given_way(), 0u);
        EXPECT_GT(held.renewed(), 0u);
    }
}

} // namespace login_flood_test
