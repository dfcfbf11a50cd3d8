// trel told to stop: ^C, SIGTERM and SIGQUIT while a command waits for the
// server (a scripted one that holds the answer), and ^C at the questions
// asked on a terminal. The interrupt request reaches the server; an
// interrupted line is a failed one and its answer is never printed; no
// further line runs once the shell is ending, and it ends even when the
// server never answers. A write beyond the file-size limit fails like any
// other.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "client/ClientObjectModel.h"
#include "client/tests/tcp/scripted_server.h"
#include "error/server_exceptions.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/queries/ResponseCount.h"
#include "shell/terminal/tests/pty_harness.h"
#include "shell/tests/trel_process.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace shell_signal_test {

using namespace std::chrono_literals;
using clienttest::received_request;
using clienttest::scripted_answer;
using clienttest::scripted_server;
using trel::testkit::temp_dir;

const std::string query = "count <app::Point>()";

// What the server does with the count once the interrupt came.
enum class after_interrupt { never_answers, answers_the_count, answers_cancelled };

// The serializers of the wire classes, which the scripted server reads and
// writes with, are made with the first client model of a process.
bool wire_classes_made()
{
    trel::ClientObjectModel::static_init();
    return true;
}

// A server that holds the first count until released, answers the
// interrupt request, and counts 7 for every later count.
struct held_count_server {
    explicit held_count_server(after_interrupt then)
        : made(wire_classes_made()), server([this, then](const received_request& r) {
              scripted_answer a = scripted_server::handshake(r);
              if (a.reply)
                  return a;
              if (r.cls == "trel::CmdInterruptCommand")
                  return scripted_answer::send(new trel::ResponseInterrupted(scripted_server::session()));
              if (r.cls == "trel::CmdSelectObjects" && ++counts == 1) {
                  if (then == after_interrupt::answers_cancelled)
                      return scripted_answer::hold(new trel::ResponseFailedException(
                          scripted_server::session(), new trel::exception_operation_cancelled()));
                  return scripted_answer::hold(new trel::ResponseCount(scripted_server::session(), 42));
              }
              if (r.cls == "trel::CmdSelectObjects")
                  return scripted_answer::send(new trel::ResponseCount(scripted_server::session(), 7));
              return scripted_server::handshake_or_refuse(r);
          })
    {
    }

    // The program's arguments for a login as ann to shop on this server.
    std::vector<std::string> login() const
    {
        return {TREL_PROGRAM, "shop", "-u=ann", "-p=secret", "-h=127.0.0.1", "-P=" + std::to_string(server.port())};
    }
    // Waits until a request of the class has come n times.
    bool wait_for(const std::string& cls, int n = 1) const
    {
        return treld_test::eventually([&] { return requests(cls) >= n; });
    }
    int requests(const std::string& cls) const
    {
        int n = 0;
        for (const std::string& c : server.classes())
            n += c == cls ? 1 : 0;
        return n;
    }

    bool made;
    std::atomic<int> counts{0};
    scripted_server server;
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

struct interrupted_count {
    const char* name;
    int signal;
    after_interrupt then;
    // The lines come as arguments, or piped in.
    bool piped;
    int status;
    // What the one ERROR line begins with.
    std::string error;
};

TEST(Signals, AnInterruptedRequestFailsItsLine)
{
    // ^C interrupts the command; SIGTERM and SIGQUIT end the shell too, and
    // no further line runs, even when the server never answers.
    const interrupted_count cases[] = {
        {"^C, the answer comes all the same", SIGINT, after_interrupt::answers_the_count, false, 1,
         "ERROR: Interrupted."},
        {"^C, the server stops the request", SIGINT, after_interrupt::answers_cancelled, false, 1,
         "ERROR: Interrupted."},
        {"^C in piped lines", SIGINT, after_interrupt::answers_the_count, true, 1, "ERROR: Interrupted."},
        {"SIGTERM, the server stops the request", SIGTERM, after_interrupt::answers_cancelled, false, 143,
         "ERROR: Interrupted."},
        {"SIGTERM, the server never answers", SIGTERM, after_interrupt::never_answers, false, 143,
         "ERROR: Interrupted: the connection to 127.0.0.1:"},
        {"SIGTERM in piped lines, the server never answers", SIGTERM, after_interrupt::never_answers, true, 143,
         "ERROR: Interrupted: the connection to 127.0.0.1:"},
        {"SIGQUIT, the server never answers", SIGQUIT, after_interrupt::never_answers, false, 131,
         "ERROR: Interrupted: the connection to 127.0.0.1:"},
    };
    for (const interrupted_count& c : cases) {
        SCOPED_TRACE(c.name);
        held_count_server held(c.then);
        std::vector<std::string> args = held.login();
        const std::vector<std::string> lines{query, query};
        std::string piped;
        for (const std::string& line : lines) {
            if (c.piped) {
                piped += line + "\n";
            } else {
                args.push_back("--");
                args.push_back(line);
            }
        }
        const temp_dir home;
        trel_process trel(args, home.path(), home.path());
        // Piped lines all wait in the pipe when the signal comes.
        trel.write(piped);
        trel.close_input();
        ASSERT_TRUE(held.wait_for("trel::CmdSelectObjects"))
            << trel.output() << testing::PrintToString(held.server.classes());

        const auto signalled = std::chrono::steady_clock::now();
        trel.signal(c.signal);
        ASSERT_TRUE(held.wait_for("trel::CmdInterruptCommand")) << trel.output();
        if (c.then != after_interrupt::never_answers)
            held.server.release();
        const int status = trel.wait_exit(90s);
        const auto took = std::chrono::steady_clock::now() - signalled;

        EXPECT_EQ(status, c.status) << trel.output();
        if (c.then == after_interrupt::never_answers) {
            EXPECT_LT(took, 8s) << "the shell waited for a server that does not answer";
        }
        const std::vector<std::string> errors = error_lines(trel.output());
        ASSERT_EQ(errors.size(), 1u) << trel.output();
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        // The answer that came in after the interrupt is not data.
        EXPECT_EQ(trel.output().find("\n42\n"), std::string::npos) << trel.output();
        const bool ending = c.signal != SIGINT;
        EXPECT_EQ(held.requests("trel::CmdSelectObjects"), ending ? 1 : 2);
        EXPECT_EQ(trel.output().find("\n7\n") != std::string::npos, !ending) << trel.output();
        const std::string said = c.signal == SIGTERM   ? "SIGTERM (15) closing down.\n"
                                 : c.signal == SIGQUIT ? "SIGQUIT (3) closing down.\n"
                                                       : "";
        if (!said.empty()) {
            EXPECT_NE(trel.output().find(said), std::string::npos) << trel.output();
        }
    }
}

// "rebuild all indices" interrupted while the server rebuilds: the interrupt
// request reaches the server, and the one ERROR line says which indices
// stand by the server's answer: the old ones when it stopped the rebuild,
// the new ones when it had put them in place and completed it. No line
// calls the rebuild done.
TEST(Signals, AnInterruptedRebuildSaysWhichIndicesStand)
{
    const struct {
        const char* name;
        int signal;
        bool completed;
        int status;
        std::string error;
    } cases[] = {
        {"^C, stopped", SIGINT, false, 1, "ERROR: Interrupted: the old indices are kept."},
        {"^C, completed", SIGINT, true, 1,
         "ERROR: Interrupted too late: the new indices were in place, and the rebuild was "
         "completed."},
        {"SIGTERM, stopped", SIGTERM, false, 143, "ERROR: Interrupted: the old indices are kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wire_classes_made();
        scripted_server server([&c](const received_request& r) {
            scripted_answer a = scripted_server::handshake(r);
            if (a.reply)
                return a;
            if (r.cls == "trel::CmdInterruptCommand")
                return scripted_answer::send(new trel::ResponseInterrupted(scripted_server::session()));
            if (r.cls == "trel::CmdRebuildAllIndices") {
                if (c.completed)
                    return scripted_answer::hold(new trel::ResponseSuccess(scripted_server::session()));
                return scripted_answer::hold(new trel::ResponseFailedException(
                    scripted_server::session(), new trel::exception_operation_cancelled()));
            }
            return scripted_server::handshake_or_refuse(r);
        });
        const auto seen = [&server](const std::string& cls) {
            return treld_test::eventually([&] {
                for (const std::string& got : server.classes())
                    if (got == cls)
                        return true;
                return false;
            });
        };
        const temp_dir home;
        trel_process trel({TREL_PROGRAM, "shop", "-u=ann", "-p=secret", "-h=127.0.0.1",
                           "-P=" + std::to_string(server.port()), "--", "rebuild all indices -f"},
                          home.path(), home.path());
        trel.close_input();
        ASSERT_TRUE(seen("trel::CmdRebuildAllIndices")) << trel.output();
        trel.signal(c.signal);
        ASSERT_TRUE(seen("trel::CmdInterruptCommand")) << trel.output();
        server.release();
        EXPECT_EQ(trel.wait_exit(90s), c.status) << trel.output();
        const std::vector<std::string> errors = error_lines(trel.output());
        ASSERT_EQ(errors.size(), 1u) << trel.output();
        EXPECT_EQ(errors[0], c.error);
        EXPECT_EQ(trel.output().find("Rebuilding all indices done."), std::string::npos) << trel.output();
    }
}

TEST(Signals, AFileSizeLimitFailsTheWriteInsteadOfEndingTheShell)
{
    const temp_dir home;
    // The help text is far longer than the limit.
    trel_process trel({TREL_PROGRAM}, home.path(), home.path(), 64);
    trel.write("help > help.txt\nconfig list\n");
    trel.close_input();
    EXPECT_EQ(trel.wait_exit(90s), 1) << trel.output();
    EXPECT_NE(
        trel.output().find("ERROR: Output lost: cannot write 'help.txt': the file would grow beyond the size limit.\n"),
        std::string::npos)
        << trel.output();
}

// A FIFO nobody opens at the other end: ^C gives up the wait for it (the
// command does not run, the shell goes on), and SIGTERM ends the shell;
// one whose other end comes gets what the command writes.
TEST(Signals, WaitingForTheOtherEndOfAFifoEndsOnAnInterrupt)
{
    const struct {
        const char* line;
        const char* waited_for;
    } rows[] = {{"help exit > fifo", "reader"}, {"help exit < fifo", "writer"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        const temp_dir home;
        ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
        trel_process trel({TREL_PROGRAM}, home.path(), home.path());
        // The shell is up (its signals routed) once it answers.
        trel.write("version\n");
        ASSERT_TRUE(trel.wait_for("\n", 60s)) << trel.output();
        trel.write(std::string(r.line) + "\n");
        // Written after the line: read once the wait is given up.
        trel.write("config list\n");
        std::this_thread::sleep_for(300ms);
        trel.signal(SIGINT);
        EXPECT_TRUE(trel.wait_for(std::string("ERROR: cannot open 'fifo': interrupted while it waited for a ") +
                                      r.waited_for + "\n",
                                  60s))
            << trel.output();
        // Waiting again, then told to end.
        trel.write(std::string(r.line) + "\n");
        std::this_thread::sleep_for(300ms);
        trel.signal(SIGTERM);
        EXPECT_EQ(trel.wait_exit(60s), 128 + SIGTERM) << trel.output();
        EXPECT_EQ(trel.output().find("Exits the trel shell."), std::string::npos) << trel.output();
    }

    // A reader that comes late gets the output.
    const temp_dir home;
    ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
    trel_process trel({TREL_PROGRAM}, home.path(), home.path());
    trel.write("help exit > fifo\n");
    std::ifstream reader(home / "fifo");
    const std::string page((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("Exits the trel shell."), std::string::npos) << page;
    trel.close_input();
    EXPECT_EQ(trel.wait_exit(60s), 0) << trel.output();
}

// At a terminal, ^C during a command interrupts it and the shell goes on
// on the same connection.
TEST(Signals, AtATerminalAnInterruptedCommandIsReportedAndTheShellGoesOn)
{
    held_count_server held(after_interrupt::answers_the_count);
    const temp_dir home;
    orvane_admin::testkit::pty term;
    term.spawn(held.login(), {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + home.path()}, home.path());
    const std::string prompt = "trel ann@shop> ";
    ASSERT_TRUE(term.wait_for(prompt)) << term.screen();
    term.send(query + "\r");
    ASSERT_TRUE(held.wait_for("trel::CmdSelectObjects")) << term.screen();
    term.send("\x03");
    ASSERT_TRUE(held.wait_for("trel::CmdInterruptCommand")) << term.screen();
    held.server.release();
    ASSERT_TRUE(term.wait_for("\r\nERROR: Interrupted.\r\n" + prompt)) << term.screen();
    EXPECT_EQ(term.screen().find("\r\n42\r\n"), std::string::npos) << term.screen();

    term.send(query + "\r");
    EXPECT_TRUE(term.wait_for("\r\n7\r\n" + prompt)) << term.screen();
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(90s), 0);
}

// ^C at a password prompt ends the question's row: what follows starts on
// a row of its own.
TEST(Signals, AtAPasswordPromptAnInterruptEndsTheRow)
{
    const temp_dir home;
    orvane_admin::testkit::pty term;
    term.spawn({TREL_PROGRAM, "-u=ann", "-h=127.0.0.1", "-P=1", "-p"},
               {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + home.path()}, home.path());
    ASSERT_TRUE(term.wait_for("password: ")) << term.screen();
    term.send("ab");
    ASSERT_TRUE(term.wait_for("**")) << term.screen();
    term.send("\x03");
    EXPECT_TRUE(term.wait_for("\r\nERROR: ")) << testing::PrintToString(term.screen());
    EXPECT_NE(term.screen().find("password: **\r\nERROR: "), std::string::npos)
        << testing::PrintToString(term.screen());
    // The one given line failed.
    EXPECT_EQ(term.wait_exit(90s), 1) << term.screen();
}

} // namespace shell_signal_test
