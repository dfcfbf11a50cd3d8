// trel waiting on a peer that does not answer: a treld stopped with
// SIGSTOP, a scripted server that answers neither the request nor its
// interrupt, and a port where something listens but never speaks. ^C,
// SIGTERM and SIGQUIT end every such wait at once, with one ERROR line in
// words and the signal's exit status; a connect that gets no answer at all
// gives up by itself, and so does Tab at a stopped treld.
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/ClientObjectModel.h"
#include "client/tests/tcp/scripted_server.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/queries/ResponseCount.h"
#include "shell/terminal/tests/pty_harness.h"
#include "shell/tests/live_server.h"
#include "shell/tests/trel_process.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace silent_peer_test {

using namespace std::chrono_literals;
using clienttest::received_request;
using clienttest::scripted_answer;
using clienttest::scripted_server;
using shell_signal_test::trel_process;
using trel::testkit::temp_dir;

// Listens on a loopback port and never says a word.
// A listening socket on a free loopback port, which goes into port.
int listen_on_loopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen");
    }
    port = ntohs(address.sin_port);
    return fd;
}

class silent_listener {
public:
    silent_listener()
    {
        fd_ = listen_on_loopback(port_);
    }
    ~silent_listener()
    {
        for (const int c : accepted_)
            ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Takes the next connection (and says nothing on it).
    void accept_one() { accepted_.push_back(::accept(fd_, nullptr, nullptr)); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

std::vector<std::string> error_lines(const std::string& output)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = output.find("ERROR: ", at)) != std::string::npos) {
        const std::size_t end = output.find('\n', at);
        found.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? output.size() : end;
    }
    return found;
}

// The connections of /proc/net/tcp and tcp6: local port, remote port, state and
// the bytes that wait unread.
struct tcp_entry {
    int local_port;
    int remote_port;
    std::string state;
    unsigned long unread;
};

std::vector<tcp_entry> tcp_table()
{
    std::vector<tcp_entry> found;
    // A server that listens on IPv6 too has its IPv4 connections in tcp6.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(path);
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            const std::size_t l = local.find(':');
            const std::size_t r = remote.find(':');
            const std::size_t q = queues.find(':');
            if (l == std::string::npos || r == std::string::npos || q == std::string::npos)
                continue;
            found.push_back({std::stoi(local.substr(l + 1), nullptr, 16), std::stoi(remote.substr(r + 1), nullptr, 16),
                             state, std::stoul(queues.substr(q + 1), nullptr, 16)});
        }
    }
    return found;
}

// Whether a connection to the port is established: the connect is under
// way (the kernel completes it for a stopped server too).
bool connected_to(int port)
{
    for (const tcp_entry& e : tcp_table())
        if (e.remote_port == port && e.state == "01")
            return true;
    return false;
}

// Whether bytes wait unread on a connection the port accepted.
bool bytes_waiting_at(int port)
{
    for (const tcp_entry& e : tcp_table())
        if (e.local_port == port && e.state == "01" && e.unread > 0)
            return true;
    return false;
}

int status_after(int signal) { return signal == SIGINT ? 1 : 128 + signal; }

const char* said_after(int signal)
{
    return signal == SIGTERM ? "SIGTERM (15) closing down.\n" : signal == SIGQUIT ? "SIGQUIT (3) closing down.\n" : "";
}

struct signal_row {
    const char* name;
    int signal;
};
const signal_row signals[] = {{"^C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGQUIT", SIGQUIT}};

TEST(SilentPeer, ASignalEndsAConnectToAPeerThatNeverSpeaks)
{
    enum class peer { silent_listener, stopped_treld };
    for (const peer kind : {peer::silent_listener, peer::stopped_treld}) {
        for (const signal_row& s : signals) {
            SCOPED_TRACE(std::string(kind == peer::silent_listener ? "a silent listener, " : "a stopped treld, ") +
                         s.name);
            std::unique_ptr<silent_listener> listener;
            std::unique_ptr<shell_server_test::live_server> server;
            int port = 0;
            if (kind == peer::silent_listener) {
                listener = std::make_unique<silent_listener>();
                port = listener->port();
            } else {
                server = std::make_unique<shell_server_test::live_server>();
                ASSERT_TRUE(server->start());
                server->pause();
                port = server->port();
            }
            const temp_dir home;
            trel_process trel({TREL_PROGRAM, "-u=ann", "-p=secret", "-h=127.0.0.1", "-P=" + std::to_string(port)},
                              home.path(), home.path());
            trel.close_input();
            if (listener)
                listener->accept_one();
            ASSERT_TRUE(treld_test::eventually([&] { return connected_to(port); })) << trel.output();
            trel.signal(s.signal);
            const int status = trel.wait_exit(90s);
            if (server)
                server->resume();
            EXPECT_EQ(status, status_after(s.signal)) << trel.output();
            const std::vector<std::string> errors = error_lines(trel.output());
            ASSERT_EQ(errors.size(), 1u) << trel.output();
            EXPECT_EQ(errors[0], "ERROR: Interrupted; not connected to 127.0.0.1:" + std::to_string(port) + ".");
            EXPECT_NE(trel.output().find(said_after(s.signal)), std::string::npos) << trel.output();
        }
    }
}

TEST(SilentPeer, ASignalEndsARequestToAStoppedTreld)
{
    for (const signal_row& s : signals) {
        SCOPED_TRACE(s.name);
        shell_server_test::live_server server;
        ASSERT_TRUE(server.start());
        const temp_dir home;
        std::vector<std::string> args{TREL_PROGRAM};
        for (const std::string& a : shell_server_test::trel_runner::login_args(server))
            args.push_back(a);
        trel_process trel(args, home.path(), home.path());
        // Logged in once the line after the password ran; help asks the
        // server nothing.
        trel.write(server.root_password() + "\nhelp exit\n");
        ASSERT_TRUE(trel.wait_for("Exits the trel shell.")) << trel.output();
        server.pause();
        trel.write("list users\n");
        trel.close_input();
        // The request went out once bytes wait unread at the stopped server.
        ASSERT_TRUE(treld_test::eventually([&] { return bytes_waiting_at(server.port()); })) << trel.output();
        trel.signal(s.signal);
        const int status = trel.wait_exit(90s);
        server.resume();
        EXPECT_EQ(status, status_after(s.signal)) << trel.output();
        const std::vector<std::string> errors = error_lines(trel.output());
        ASSERT_EQ(errors.size(), 1u) << trel.output();
        EXPECT_NE(errors[0].find("the connection to 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
            << errors[0];
        EXPECT_NE(trel.output().find(said_after(s.signal)), std::string::npos) << trel.output();
    }
}

// The interrupt request itself gets no answer either: the request is ended
// all the same, with its connection.
TEST(SilentPeer, ASignalEndsARequestWhoseInterruptIsNotAnsweredEither)
{
    trel::ClientObjectModel::static_init();
    for (const signal_row& s : signals) {
        SCOPED_TRACE(s.name);
        scripted_server server([](const received_request& r) {
            scripted_answer a = scripted_server::handshake(r);
            if (a.reply)
                return a;
            if (r.cls == "trel::CmdInterruptCommand")
                return scripted_answer::hold(new trel::ResponseInterrupted(scripted_server::session()));
            if (r.cls == "trel::CmdSelectObjects")
                return scripted_answer::hold(new trel::ResponseCount(scripted_server::session(), 42));
            return scripted_server::handshake_or_refuse(r);
        });
        const temp_dir home;
        trel_process trel({TREL_PROGRAM, "shop", "-u=ann", "-p=secret", "-h=127.0.0.1",
                           "-P=" + std::to_string(server.port()), "--", "count <app::Point>()"},
                          home.path(), home.path());
        trel.close_input();
        ASSERT_TRUE(treld_test::eventually([&] {
            for (const std::string& c : server.classes())
                if (c == "trel::CmdSelectObjects")
                    return true;
            return false;
        })) << trel.output();
        trel.signal(s.signal);
        const int status = trel.wait_exit(90s);
        EXPECT_EQ(status, status_after(s.signal)) << trel.output();
        const std::vector<std::string> errors = error_lines(trel.output());
        ASSERT_EQ(errors.size(), 1u) << trel.output();
        EXPECT_EQ(errors[0].rfind("ERROR: Interrupted: the connection to "
                                  "127.0.0.1:",
                                  0),
                  0u)
            << errors[0];
        // A failed cancel that the shell's own abort caused is no news.
        EXPECT_EQ(trel.output().find("The interrupt could not be sent"), std::string::npos) << trel.output();
        EXPECT_EQ(trel.output().find("\n42\n"), std::string::npos) << trel.output();
        server.release();
    }
}

// Something else than a trel server on the port: it answers the first
// bytes with its own, or closes at once.
class foreign_listener {
public:
    // Sent on each connection, after what the client sent first arrived;
    // then the connection is closed. Empty: closed at once.
    explicit foreign_listener(std::string answer) : answer_(std::move(answer))
    {
        fd_ = listen_on_loopback(port_);
        serving_ = std::thread([this] { serve(); });
    }
    ~foreign_listener()
    {
        ::shutdown(fd_, SHUT_RDWR);
        serving_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            if (!answer_.empty()) {
                char first[256];
                if (::recv(c, first, sizeof first, 0) > 0)
                    (void)!::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread serving_;
};

TEST(SilentPeer, AConnectToAPortThatIsNoTrelServerSaysSoInWords)
{
    const struct {
        const char* name;
        std::string answer;
        std::string said;
    } peers[] = {
        {"garbage", std::string("\x17\x03\x03\x00\x02\xff\x00garbage bytes\n", 21), " is not a trel server ("},
        // Nothing told: it may be a server that shed the connection.
        {"closed at once", "", " was closed during the handshake ("},
        {"an HTTP answer", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         " is not a trel server ("},
    };
    for (const auto& p : peers) {
        SCOPED_TRACE(p.name);
        foreign_listener listener(p.answer);
        const temp_dir home;
        const std::string at = "127.0.0.1:" + std::to_string(listener.port());
        trel_process trel({TREL_PROGRAM, "shop", "-u=ann", "-p=secret", "-h=127.0.0.1",
                           "-P=" + std::to_string(listener.port()), "--", "list classes"},
                          home.path(), home.path());
        trel.close_input();
        EXPECT_EQ(trel.wait_exit(90s), 1) << trel.output();
        const std::vector<std::string> errors = error_lines(trel.output());
        ASSERT_EQ(errors.size(), 1u) << trel.output();
        const std::string opening = p.said == " is not a trel server (" ? "ERROR: The server at " : "ERROR: The connection to ";
        EXPECT_EQ(errors[0].rfind(opening + at + p.said, 0), 0u) << errors[0];
        // Said in words: no class names of the library's exceptions.
        EXPECT_EQ(errors[0].find("exception"), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find("::"), std::string::npos) << errors[0];
    }
}

// Nothing told: a connect that gets no answer gives up by itself.
TEST(SilentPeer, AConnectThatGetsNoAnswerGivesUp)
{
    silent_listener listener;
    const temp_dir home;
    trel_process trel({TREL_PROGRAM, "-u=ann", "-p=secret", "-h=127.0.0.1", "-P=" + std::to_string(listener.port())},
                      home.path(), home.path());
    trel.close_input();
    listener.accept_one();
    EXPECT_EQ(trel.wait_exit(90s), 1) << trel.output();
    const std::vector<std::string> errors = error_lines(trel.output());
    ASSERT_EQ(errors.size(), 1u) << trel.output();
    EXPECT_EQ(errors[0], "ERROR: The server at 127.0.0.1:" + std::to_string(listener.port()) +
                             " did not answer within 10 seconds; not connected.");
}

// Tab asks the server for the names it completes; a stopped treld does not
// answer. The completion gives up by itself after its time limit, or at
// once on ^C, and the prompt shows at once that the shell is no longer
// connected; the line typed stays.
TEST(SilentPeer, TabAtAStoppedTreldGivesUpAndThePromptSaysSo)
{
    const struct {
        const char* name;
        bool interrupt;
        std::string error;
    } cases[] = {
        {"the time limit", false, "did not answer within 5 seconds; the connection was closed."},
        {"^C", true, "Interrupted: the connection to 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell_server_test::live_server server;
        ASSERT_TRUE(server.start());
        const temp_dir home;
        orvane_admin::testkit::pty term;
        std::vector<std::string> args{TREL_PROGRAM};
        for (const std::string& a : shell_server_test::trel_runner::login_args(server))
            args.push_back(a);
        term.spawn(args, {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + home.path()}, home.path());
        ASSERT_TRUE(term.wait_for("password: ")) << testing::PrintToString(term.screen());
        term.send(server.root_password() + "\r");
        ASSERT_TRUE(term.wait_for("trel root@trel::server> ")) << testing::PrintToString(term.screen());
        server.pause();
        term.send("drop index P\t");
        if (c.interrupt) {
            ASSERT_TRUE(treld_test::eventually([&] { return bytes_waiting_at(server.port()); }))
                << testing::PrintToString(term.screen());
            term.send("\x03");
        }
        // Well before the server goes on.
        const bool said = term.wait_for("ERROR: ", 15s) && term.wait_for(c.error, 1s) &&
                          term.wait_for("\r\ntrel> ", 5s) && term.wait_for("drop index P", 5s);
        server.resume();
        EXPECT_TRUE(said) << testing::PrintToString(term.screen());
        term.send("\x15"
                  "exit\r");
        EXPECT_EQ(term.wait_exit(90s), 0) << testing::PrintToString(term.screen());
    }
}

} // namespace silent_peer_test
