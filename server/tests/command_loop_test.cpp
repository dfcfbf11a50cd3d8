// The command loop over loopback TCP with raw clients: sessions made, reused,
// resumed and refused; the check of what a session needs before a request
// runs; garbage, truncated, oversized and slow requests ending their own
// connection only; and the refresh of the server's objects after changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/server_exceptions.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/ResponseSuccess.h"
#include "loop_test_support.h"
#include "srl/bin/srl_bin_reg.h"

namespace looptest {
namespace {

using namespace trel;
using namespace std::chrono_literals;

// A connection with a session of its own, logged in as `user` unless empty.
struct client_session {
    client_session(long port, const std::string& user = "", const std::string& clear = "") : client(port)
    {
        const auto made = client.exchange(CmdCreateSession());
        if (!made || !dynamic_cast<const ResponseSuccess*>(made.get()))
            throw std::runtime_error("no session made: " + class_of(made.get()));
        session = named(*made);
        if (user.empty())
            return;
        const auto login = client.exchange(CmdLogin(session, user_id(user), password(clear)));
        if (!dynamic_cast<const ResponseSuccess*>(login.get()))
            throw std::runtime_error("login refused: " + class_of(login.get()));
    }
    raw_client client;
    ref<DBSession> session;
};

// What a failure reply carries, raised again as the client does; the empty
// string when the reply was no failure reply.
std::string carried(const ResponseSessionBase* reply)
{
    const auto* failure = dynamic_cast<const ResponseFailedException*>(reply);
    if (!failure)
        return "";
    try {
        failure->rethrow();
    } catch (const exception_invalid_session_id&) {
        return "invalid session id";
    } catch (const exception_invalid_session_address&) {
        return "invalid session address";
    } catch (const exception_unknown& e) {
        return std::string("unknown: ") + e.what();
    } catch (const exception_server_full& e) {
        return std::string("full: ") + e.what();
    } catch (const exception_access_refused& e) {
        return std::string("refused: ") + e.what();
    } catch (const exception_logins_slowed& e) {
        return std::string("slowed: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + typeid(e).name();
    }
    return "nothing raised";
}

TEST(command_loop, first_request_makes_a_session_and_later_ones_run_in_it)
{
    running_server s;
    raw_client a(s.port);
    ASSERT_TRUE(a.connected);
    const auto first = a.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(first.get()), "trel::ResponseSuccess");
    const obj_id made = first->session().object_id();
    EXPECT_NE(made, obj_id::null());

    // Again on the same connection: the bound session, no new one.
    const auto again = a.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(again.get()), "trel::ResponseSuccess");
    EXPECT_EQ(again->session().object_id(), made);

    raw_client b(s.port);
    const auto other = b.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(other.get()), "trel::ResponseSuccess");
    EXPECT_NE(other->session().object_id(), made);
    EXPECT_EQ(s.server->sessions().size(), 2u);
    EXPECT_EQ(s.server->connection_count(), 2u);
}

TEST(command_loop, an_unknown_or_foreign_session_id_is_refused_and_the_connection_stays_usable)
{
    running_server s;
    client_session owner(s.port, "alice", "secret");

    // Unbound: an id nobody made.
    raw_client fresh(s.port);
    const auto unknown = fresh.exchange(CmdConnect(ref<DBSession>(obj_id(0xDEAD)), database_name("shop")));
    EXPECT_EQ(carried(unknown.get()), "invalid session id");
    const auto made = fresh.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(made.get()), "trel::ResponseSuccess");
    const ref<DBSession> own = named(*made);

    // Bound: another session's id is not this connection's.
    const auto foreign = fresh.exchange(CmdConnect(owner.session, database_name("shop")));
    EXPECT_EQ(carried(foreign.get()), "invalid session id");
    EXPECT_EQ(class_of(fresh.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");

    // The owner was not disturbed.
    EXPECT_EQ(class_of(owner.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    EXPECT_EQ(s.server->connection_count(), 2u);
    (void)own;
}

// A connection that did not make a session serves it only once it logged in
// as it, and takes it up only once the connection that had it is gone.
TEST(command_loop, a_logged_in_session_resumes_on_a_second_connection_only_after_a_login_as_it)
{
    running_server s;
    auto first = std::make_unique<client_session>(s.port, "alice", "secret");
    const ref<DBSession> session = first->session;

    raw_client second(s.port);
    // Naming the id is not enough, in use or not.
    EXPECT_EQ(carried(second.exchange(CmdConnect(session, database_name("nowhere"))).get()),
              "invalid session address");
    EXPECT_EQ(class_of(second.exchange(CmdLogin(session, user_id("alice"), password("wrong"))).get()),
              "trel::ResponseFailed");
    EXPECT_EQ(class_of(second.exchange(CmdLogin(session, user_id("bob"), password("secret"))).get()),
              "trel::ResponseFailed");
    EXPECT_EQ(class_of(second.exchange(CmdLogin(session, user_id("alice"), password("secret"))).get()),
              "trel::ResponseSuccess");
    // Logged in as it, but the first connection still has it: refused, and
    // the first goes on.
    EXPECT_EQ(carried(second.exchange(CmdConnect(session, database_name("nowhere"))).get()),
              "invalid session address");
    EXPECT_EQ(class_of(first->client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    EXPECT_EQ(s.server->connection_count(), 2u);

    // Once the first connection is gone, the session goes on on the second,
    // still logged in.
    first.reset();
    EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 1; }));
    const auto next = second.exchange(CmdRequestObject(session, obj_id(5), fetch_options()));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->session().object_id(), session.object_id());
    EXPECT_EQ(class_of(next.get()), "trel::ResponseFailed") << "logged in but connected to no database";
    EXPECT_EQ(s.server->sessions().size(), 1u);
}

TEST(command_loop, a_session_that_never_logged_in_cannot_be_resumed)
{
    running_server s;
    client_session first(s.port);
    raw_client second(s.port);
    const auto refused = second.exchange(CmdConnect(first.session, database_name("shop")));
    EXPECT_EQ(carried(refused.get()), "invalid session address");
    // Both connections stay: the refused one unbound, the owner bound.
    EXPECT_EQ(class_of(first.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    const auto own = second.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(own.get()), "trel::ResponseSuccess");
    EXPECT_NE(own->session().object_id(), first.session.object_id());
}

TEST(command_loop, an_interrupt_from_a_side_connection_logged_in_as_the_session_leaves_it_with_its_owner)
{
    running_server s;
    client_session owner(s.port, "alice", "secret");
    {
        raw_client stranger(s.port);
        EXPECT_EQ(carried(stranger.exchange(CmdInterruptCommand(owner.session)).get()), "invalid session address");
    }
    {
        raw_client side(s.port);
        ASSERT_EQ(class_of(side.exchange(CmdLogin(owner.session, user_id("alice"), password("secret"))).get()),
                  "trel::ResponseSuccess");
        const auto reply = side.exchange(CmdInterruptCommand(owner.session));
        EXPECT_EQ(class_of(reply.get()), "trel::ResponseInterrupted");
        EXPECT_EQ(reply->session().object_id(), owner.session.object_id());
    }
    const auto after = owner.client.exchange(CmdCreateSession());
    ASSERT_EQ(class_of(after.get()), "trel::ResponseSuccess");
    EXPECT_EQ(after->session().object_id(), owner.session.object_id());
    EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 1; }));
}

TEST(command_loop, a_request_runs_only_when_its_session_has_what_it_needs)
{
    running_server s;
    client_session fresh(s.port);
    client_session alice(s.port, "alice", "secret");
    client_session root(s.port, "root", "toor");
    struct check {
        const char* what;
        client_session& who;
        std::function<Cmd*(const ref<DBSession>&)> make;
        const char* reply;
    };
    const auto request_object = [](const ref<DBSession>& r) -> Cmd* {
        return new CmdRequestObject(r, obj_id(7), fetch_options());
    };
    const auto connect = [](const ref<DBSession>& r) -> Cmd* { return new CmdConnect(r, database_name("shop")); };
    const auto stop = [](const ref<DBSession>& r) -> Cmd* { return new CmdStopServer(r); };
    const check checks[] = {
        {"an object request of a session not logged in", fresh, request_object, "trel::ResponseFailed"},
        {"an object request of a session connected to no database", alice, request_object, "trel::ResponseFailed"},
        {"an administrator's object request without a database", root, request_object, "trel::ResponseFailed"},
        {"a connect without login", fresh, connect, "trel::ResponseFailed"},
        {"a stop from a session not logged in", fresh, stop, "trel::ResponseFailed"},
        // Logged in, but without the right: the refusal names it.
        {"a stop from a user who administers nothing", alice, stop, "refused: User 'alice' may not administer the server"},
    };
    for (const check& c : checks) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<Cmd> request(c.make(c.who.session));
        const auto reply = c.who.client.exchange(*request);
        const std::string said = carried(reply.get());
        EXPECT_EQ(said.empty() ? class_of(reply.get()) : said.substr(0, std::string(c.reply).size()), c.reply) << said;
        // The connection goes on.
        EXPECT_EQ(class_of(c.who.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    }
    EXPECT_FALSE(s.server->stopped());
    EXPECT_EQ(s.server->databases_shut_down.load(), 0);
}

// Bytes that cannot start a request, or a request that does not arrive
// whole in its bounds, end that connection only.
TEST(command_loop, bad_input_ends_its_own_connection_only)
{
    connection_limits limits;
    limits.request_bytes = 4096;
    limits.request_time = 1500ms;
    limits.stall_time = 400ms;
    running_server s(limits);
    const std::string whole = raw_client::bytes_of(CmdConnect(ref<DBSession>(obj_id(1)), database_name("shop")));

    struct bad_input {
        const char* what;
        std::function<void(raw_client&)> send;
    };
    const bad_input inputs[] = {
        {"garbage", [](raw_client& c) { c.send_bytes(std::string(200, '\x5a')); }},
        {"zero bytes", [](raw_client& c) { c.send_bytes(std::string(64, '\0')); }},
        {"a truncated request that stalls", [&](raw_client& c) { c.send_bytes(whole.substr(0, whole.size() / 2)); }},
        {"a request larger than allowed",
         [](raw_client& c) {
             c.send(CmdConnect(ref<DBSession>(obj_id(1)), database_name(std::string(20000, 'd'))));
         }},
        {"a request trickling in past its time",
         [&](raw_client& c) {
             for (std::size_t i = 0; i + 1 < whole.size() && i < 12; ++i) {
                 if (!c.send_bytes(whole.substr(i, 1)))
                     return;
                 std::this_thread::sleep_for(200ms);
             }
         }},
    };
    client_session bystander(s.port, "alice", "secret");
    for (const bad_input& input : inputs) {
        SCOPED_TRACE(input.what);
        raw_client c(s.port);
        ASSERT_TRUE(c.connected);
        input.send(c);
        EXPECT_TRUE(c.closed_by_server(10s));
        EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 1; }));
        EXPECT_EQ(class_of(bystander.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    }
}

// The lines some log categories write while the object lives: their
// messages, or whole lines with the category and time.
class log_lines : public LogOutput {
public:
    log_lines(std::vector<Log*> logs, bool whole) : _logs(std::move(logs)), _whole(whole)
    {
        for (Log* log : _logs) {
            _was.push_back(log->enabled());
            log->enabled(true);
            log->add_output(this);
        }
    }
    ~log_lines() override
    {
        std::size_t i = 0;
        for (Log* log : _logs) {
            log->remove_output(this);
            log->enabled(_was[i++]);
        }
    }
    void output(const LogEntry& e) override
    {
        std::lock_guard lock(_mutex);
        _lines.push_back(_whole ? e.to_string() : e.message());
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(_mutex);
        return std::exchange(_lines, {});
    }

private:
    std::vector<Log*> _logs;
    bool _whole;
    std::mutex _mutex;
    std::vector<std::string> _lines;
    std::vector<bool> _was;
};

// The messages of the categories on by default (warning, error).
struct default_log_lines : log_lines {
    default_log_lines() : log_lines({&Log::warning, &Log::error}, false) {}
};

// Every line the info, warning and error categories write, whole.
struct every_log_line : log_lines {
    every_log_line() : log_lines({&Log::info, &Log::warning, &Log::error}, true) {}
};

// A port probe is no fault of the server: nothing at the default levels.
TEST(command_loop, a_port_probe_writes_nothing_to_the_default_log)
{
    default_log_lines log;
    running_server s;
    struct probe {
        const char* what;
        std::string bytes;
        std::size_t most_lines;
    };
    const probe probes[] = {
        {"nothing", "", 0},
        {"a line of text", "GET / HTTP/1.0\r\n\r\n", 0},
        {"garbage", std::string(200, '\x5a'), 0},
        {"zero bytes", std::string(64, '\0'), 0},
        {"a library header and garbage", std::string("LIB") + std::string(61, '\x7f'), 0},
    };
    for (const probe& p : probes) {
        SCOPED_TRACE(p.what);
        raw_client c(s.port);
        ASSERT_TRUE(c.connected);
        ASSERT_TRUE(c.send_bytes(p.bytes));
        ::shutdown(c.fd, SHUT_WR);
        // Whatever the server logs for it is written once it has closed the
        // connection and let it go.
        EXPECT_TRUE(c.closed_by_server(10s));
        EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 0; }));
        const std::vector<std::string> lines = log.take();
        EXPECT_LE(lines.size(), p.most_lines) << ::testing::PrintToString(lines);
    }
}


// What a peer that has not logged in does wrong is its own doing: however
// often it does it, a few lines about its address at the info level, the
// rest counted, and every line in words, without a type name in the
// compiler's encoded form.
TEST(command_loop, faults_of_peers_without_a_login_write_a_few_lines_in_words)
{
    // Outputs are added before the server's threads start, never under them.
    every_log_line log;
    connection_limits limits;
    limits.stall_time = 200ms;
    running_server s(limits);
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        // A session, then a login sent but for its last bytes: cut off.
        client_session half(s.port);
        const std::string login = raw_client::bytes_of(CmdLogin(half.session, user_id("alice"), password("guess")));
        ASSERT_TRUE(half.client.send_bytes(login.substr(0, login.size() - 5)));
        EXPECT_TRUE(half.client.closed_by_server());
        // Bytes that are no request.
        raw_client garbage(s.port);
        ASSERT_TRUE(garbage.send_bytes(std::string("LIB") + std::string(61, '\x7f')));
        EXPECT_TRUE(garbage.closed_by_server());
    }
    ASSERT_TRUE(wait_for([&] { return s.server->connection_count() == 0; }));
    const auto windows = 1 + (std::chrono::steady_clock::now() - began) / 10s;
    const std::vector<std::string> lines = log.take();
    std::vector<std::string> about_the_peer;
    const std::regex encoded_type(R"((^|[^A-Za-z0-9_])(N\d+[A-Za-z_]\w*E|St\d+[a-z_]+|_Z\w+))");
    for (const std::string& line : lines) {
        EXPECT_FALSE(std::regex_search(line, encoded_type)) << line;
        if (line.find("from 127.0.0.1") != std::string::npos) {
            about_the_peer.push_back(line);
            EXPECT_EQ(line.rfind("info|", 0), 0u) << line;
        }
    }
    EXPECT_GT(about_the_peer.size(), 0u);
    EXPECT_LE(about_the_peer.size(), std::size_t(3 * windows)) << ::testing::PrintToString(about_the_peer);
    EXPECT_GE(s.server->peer_faults().held_back(), 20u - std::min<std::uint64_t>(20, about_the_peer.size()));
}

TEST(command_loop, a_request_that_stays_in_its_bounds_is_served_however_long_the_connection_idles)
{
    connection_limits limits;
    limits.request_time = 3000ms;
    limits.stall_time = 1000ms;
    // The time to log in is bounded apart (tested below).
    limits.login_time = 0ms;
    running_server s(limits);
    raw_client c(s.port);
    // Idle between requests beyond the stall and the request time: no bound
    // applies there.
    std::this_thread::sleep_for(3500ms);
    const std::string whole = raw_client::bytes_of(CmdCreateSession());
    // Split, with a pause well inside the stall time.
    ASSERT_TRUE(c.send_bytes(whole.substr(0, whole.size() / 2)));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(c.send_bytes(whole.substr(whole.size() / 2)));
    EXPECT_EQ(class_of(c.receive().get()), "trel::ResponseSuccess");
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(class_of(c.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
}

// A connection gets only so long to log in: one that sends nothing, one that
// made a session and one that trickles a request are closed (the session
// goes with it); one that logged in stays however long it idles.
TEST(command_loop, a_connection_that_does_not_log_in_in_time_is_closed_and_one_that_did_stays)
{
    connection_limits limits;
    limits.login_time = 300ms;
    running_server s(limits);
    client_session logged_in(s.port, "alice", "secret");
    const std::string whole = raw_client::bytes_of(CmdCreateSession());

    struct late_case {
        const char* what;
        std::function<void(raw_client&)> act;
    };
    const late_case cases[] = {
        {"sends nothing", [](raw_client&) {}},
        {"makes a session and stops",
         [](raw_client& c) { EXPECT_EQ(class_of(c.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess"); }},
        {"trickles a request",
         [&](raw_client& c) {
             for (std::size_t i = 0; i + 1 < whole.size() && i < 8; ++i) {
                 if (!c.send_bytes(whole.substr(i, 1)))
                     return;
                 std::this_thread::sleep_for(100ms);
             }
         }},
    };
    for (const late_case& c : cases) {
        SCOPED_TRACE(c.what);
        raw_client late(s.port);
        ASSERT_TRUE(late.connected);
        c.act(late);
        EXPECT_TRUE(late.closed_by_server());
        EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 1 && s.server->sessions().size() == 1; }));
    }
    // Longer than the time to log in, and still served.
    EXPECT_EQ(class_of(logged_in.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
}

// At the connection cap the connection that has not logged in and has been
// idle the longest gives way to a newcomer; one that logged in never does.
// When every connection has logged in, a newcomer gets one failure reply
// that says the server is full, and is closed; once one ends a newcomer is
// served again.
TEST(command_loop, at_the_connection_cap_connections_not_logged_in_give_way_and_a_full_server_says_so)
{
    connection_limits limits;
    limits.max_connections = 3;
    running_server s(limits);
    client_session first(s.port, "alice", "secret");
    raw_client idle(s.port);
    ASSERT_TRUE(wait_for([&] { return s.server->connection_count() == 2; }));
    auto active = std::make_unique<client_session>(s.port);
    ASSERT_TRUE(wait_for([&] { return s.server->connection_count() == 3; }));

    client_session newcomer(s.port);
    // It is told why before it is closed.
    EXPECT_NE(carried(idle.receive().get()).find("full: The server serves as many connections as it may (3): this "
                                                 "one, which had not logged in and had waited the longest, gave way"),
              std::string::npos);
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_EQ(s.server->connections_given_way(), 1u);
    EXPECT_EQ(class_of(first.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    EXPECT_EQ(class_of(active->client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");

    // All three log in: nobody gives way any more.
    for (client_session* c : {active.get(), &newcomer})
        ASSERT_EQ(class_of(c->client.exchange(CmdLogin(c->session, user_id("alice"), password("secret"))).get()),
                  "trel::ResponseSuccess");
    ASSERT_TRUE(wait_for([&] { return s.server->connection_count() == 3; }));
    for (int i = 0; i < 2; ++i) {
        raw_client refused(s.port);
        const auto reply = refused.exchange(CmdCreateSession());
        EXPECT_NE(carried(reply.get()).find("full: The server is full: it serves as many connections as it may (3)"),
                  std::string::npos)
            << carried(reply.get());
        EXPECT_TRUE(refused.closed_by_server());
    }
    EXPECT_EQ(s.server->connections_given_way(), 1u);
    for (client_session* c : {&first, active.get(), &newcomer})
        EXPECT_EQ(class_of(c->client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");

    active.reset();
    ASSERT_TRUE(wait_for([&] { return s.server->connection_count() == 2; }));
    raw_client later(s.port);
    EXPECT_EQ(class_of(later.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
}

// Refused logins from one address are answered one per spacing, on
// whatever connection they come; one that would wait past the longest wait
// is answered at once that logins from there are being slowed, and its
// connection closed; a login that succeeds does not wait.
TEST(command_loop, refused_logins_take_their_turn_and_a_good_login_does_not_wait)
{
    connection_limits limits;
    limits.refused_login_spacing = 3000ms;
    limits.refused_login_longest_wait = 4000ms;
    running_server s(limits);
    client_session first(s.port), second(s.port), third(s.port), good(s.port);
    const auto readable = [](raw_client& c) {
        pollfd p{c.fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    };
    ASSERT_EQ(class_of(first.client.exchange(CmdLogin(first.session, user_id("alice"), password("guess"))).get()),
              "trel::ResponseFailed");
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(second.client.send(CmdLogin(second.session, user_id("alice"), password("guess"))));
    ASSERT_TRUE(third.client.send(CmdLogin(third.session, user_id("alice"), password("guess"))));
    // The good login is answered while the next refusal still waits its
    // turn; the one after it would wait twice the spacing, past the longest
    // wait: it is told so at once, and its connection is closed.
    EXPECT_EQ(class_of(good.client.exchange(CmdLogin(good.session, user_id("alice"), password("secret"))).get()),
              "trel::ResponseSuccess");
    EXPECT_FALSE(readable(second.client) && readable(third.client));
    std::vector<std::string> answers;
    for (client_session* c : {&second, &third}) {
        const auto reply = c->client.receive();
        answers.push_back(class_of(reply.get()));
        if (answers.back() == "trel::ResponseFailed") {
            EXPECT_GE(std::chrono::steady_clock::now() - sent, 1500ms);
        } else {
            EXPECT_NE(carried(reply.get()).find("slowed: Login refused: wrong password or unknown user; logins from "
                                                "127.0.0.1 are being slowed"),
                      std::string::npos)
                << carried(reply.get());
            EXPECT_TRUE(c->client.closed_by_server());
        }
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"trel::ResponseFailed", "trel::ResponseFailedException"}));
}

// Whatever a connection without a login waits for, it gives way: idle, with
// a request half received, or with a refused login waiting its turn. At the
// peer's limit of sessions without a login, the one waiting the longest goes
// (once it has waited the grace), and hears why in place of an answer.
TEST(command_loop, at_the_peers_limit_a_session_gives_way_whatever_it_waits_for)
{
    struct waiting_case {
        const char* what;
        std::function<void(client_session&)> wait;
    };
    const waiting_case cases[] = {
        {"idle", [](client_session&) {}},
        {"a request half received",
         [&](client_session& c) {
             const std::string whole =
                 raw_client::bytes_of(CmdLogin(c.session, user_id("alice"), password("guess")));
             ASSERT_TRUE(c.client.send_bytes(whole.substr(0, whole.size() - 5)));
         }},
        {"a refused login waiting its turn",
         [](client_session& c) {
             ASSERT_TRUE(c.client.send(CmdLogin(c.session, user_id("alice"), password("guess"))));
         }},
    };
    for (const waiting_case& w : cases) {
        SCOPED_TRACE(w.what);
        connection_limits limits;
        limits.sessions_without_login = 2;
        limits.sessions_without_login_grace = 300ms;
        limits.refused_login_spacing = 5000ms;
        limits.refused_login_longest_wait = 6000ms;
        running_server s(limits);
        // A refusal first, so that the next one waits its turn.
        client_session refused(s.port);
        ASSERT_EQ(class_of(refused.client.exchange(CmdLogin(refused.session, user_id("alice"), password("guess")))
                               .get()),
                  "trel::ResponseFailed");
        client_session waiting(s.port);
        w.wait(waiting);
        std::this_thread::sleep_for(400ms);
        // The first refused one has since asked again: the other waited the
        // longest, past the grace.
        ASSERT_EQ(class_of(refused.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
        const auto asked = std::chrono::steady_clock::now();
        client_session newcomer(s.port);
        EXPECT_EQ(s.server->sessions().given_way(), 1u);
        EXPECT_NE(carried(waiting.client.receive().get()).find("full: This address holds as many sessions without a "
                                                              "login as it may (2): this one, which had waited the "
                                                              "longest, gave way"),
                  std::string::npos);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3000ms) << "the paced wait was not cut short";
        EXPECT_TRUE(waiting.client.closed_by_server());
        EXPECT_EQ(class_of(newcomer.client.exchange(CmdLogin(newcomer.session, user_id("alice"), password("secret")))
                               .get()),
                  "trel::ResponseSuccess");
        EXPECT_EQ(class_of(refused.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess");
    }
}

// At the connection cap, too, a connection with a request half received
// gives way: the one that has waited the longest since its request's first
// byte, however its request trickles in.
TEST(command_loop, at_the_connection_cap_a_request_half_received_or_trickling_gives_way)
{
    connection_limits limits;
    limits.max_connections = 2;
    running_server s(limits);
    client_session held(s.port), trickling(s.port);
    const std::string whole = raw_client::bytes_of(CmdLogin(held.session, user_id("alice"), password("secret")));
    ASSERT_TRUE(held.client.send_bytes(whole.substr(0, whole.size() - 5)));
    std::this_thread::sleep_for(100ms);
    const std::string other = raw_client::bytes_of(CmdLogin(trickling.session, user_id("alice"), password("secret")));
    ASSERT_TRUE(trickling.client.send_bytes(other.substr(0, 1)));
    for (int i = 1; i < 4; ++i) {
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(trickling.client.send_bytes(other.substr(std::size_t(i), 1)));
    }
    // The one that began its request first goes, though the other's last
    // byte came later; then the trickling one, for the next newcomer.
    client_session first(s.port);
    EXPECT_NE(carried(held.client.receive().get()).find("gave way"), std::string::npos);
    EXPECT_TRUE(held.client.closed_by_server());
    EXPECT_EQ(class_of(first.client.exchange(CmdLogin(first.session, user_id("alice"), password("secret"))).get()),
              "trel::ResponseSuccess");
    client_session second(s.port);
    EXPECT_NE(carried(trickling.client.receive().get()).find("gave way"), std::string::npos);
    EXPECT_EQ(class_of(second.client.exchange(CmdLogin(second.session, user_id("alice"), password("secret"))).get()),
              "trel::ResponseSuccess");
    EXPECT_EQ(s.server->connections_given_way(), 2u);
}

TEST(command_loop, garbage_after_a_whole_request_is_answered_once_then_the_connection_ends)
{
    running_server s;
    raw_client c(s.port);
    ASSERT_TRUE(c.send_bytes(raw_client::bytes_of(CmdCreateSession()) + std::string(100, '\x7f')));
    EXPECT_EQ(class_of(c.receive().get()), "trel::ResponseSuccess");
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 0; }));
}

// A request class of this program that the server never made a serializer
// for: its client writes it through a registry of its own.
class probe_request : public Cmd {
public:
    static inline cls<probe_request> kmv_class{"looptest::probe_request"};
    static void kmv_class_init(cls<probe_request>& c) { c.base<Cmd>(); }
};

TEST(command_loop, a_request_of_a_class_without_serializer_is_answered_as_unknown_and_ends_the_connection)
{
    running_server s;
    const srl_bin_reg& process = srl_bin_reg::instance();
    ASSERT_EQ(process.get_srl(probe_request::kmv_class.clsid()), nullptr);

    srl_bin_reg own;
    std::ostringstream out;
    {
        const probe_request request;
        prototest::wire_model model;
        srl_bin writer(model, own);
        writer.externalize_graph(out, probe_request::kmv_class, &request);
    }
    raw_client c(s.port);
    ASSERT_TRUE(c.send_bytes(out.str()));
    const auto reply = c.receive();
    EXPECT_EQ(carried(reply.get()).rfind("unknown: ", 0), 0u) << carried(reply.get());
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_EQ(process.get_srl(probe_request::kmv_class.clsid()), nullptr) << "reading made no serializer";
    EXPECT_TRUE(wait_for([&] { return s.server->connection_count() == 0; }));
}

TEST(command_loop, changes_to_the_server_objects_cost_one_refresh_after_the_next_request)
{
    running_server s;
    client_session c(s.port);
    const auto request = [&] { ASSERT_EQ(class_of(c.client.exchange(CmdCreateSession()).get()), "trel::ResponseSuccess"); };
    // A turn refreshes after its reply went out: once the next reply is
    // read, the refresh of the turn before is certainly done.
    request();
    request();
    EXPECT_EQ(s.server->refreshes.load(), 0) << "nothing changed";
    s.server->objects_changed();
    s.server->objects_changed();
    EXPECT_EQ(s.server->refreshes.load(), 0) << "a change alone refreshes nothing";
    request();
    request();
    request();
    EXPECT_EQ(s.server->refreshes.load(), 1);
    s.server->objects_changed();
    {
        // A request on any connection completes the change.
        client_session other(s.port);
        other.client.exchange(CmdCreateSession());
    }
    request();
    EXPECT_EQ(s.server->refreshes.load(), 2);
}

} // namespace
} // namespace looptest
