// Who owns the terminal and what goes where: trel stopped with ^Z under an
// interactive shell with job control gives the terminal back and takes it
// again on fg, with the line (or the hidden answer) shown anew; with
// standard output sent to a file only what commands write goes there; a
// terminal without cursor control (TERM=dumb) gets plain text; a window
// that changes its size gets the line drawn anew; ^D on an empty line ends
// the shell.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/terminal/tests/pty_harness.h"
#include "testing/temp_dir.h"

namespace terminal_ownership_test {

using namespace orvane_admin::testkit;
using namespace std::chrono_literals;
using trel::testkit::temp_dir;

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> environment(const std::string& home, const std::string& term = "xterm")
{
    return {"PATH=/usr/bin:/bin", "TERM=" + term, "LC_ALL=C.UTF-8", "HOME=" + home, "PS1=outer$ "};
}

bool echo_off(const termios& t) { return (t.c_lflag & ECHO) == 0; }

// trel run as a job of an interactive bash on the terminal.
struct job_control {
    job_control()
    {
        term.spawn({"/bin/bash", "--norc", "--noprofile", "-i"}, environment(dir.path()), dir.path());
        EXPECT_TRUE(term.wait_for("outer$ ")) << testing::PrintToString(term.screen());
    }
    std::string screen() const { return testing::PrintToString(term.screen()); }
    // ^Z: the job stops and the outer shell has the terminal, in the mode
    // the job found it in (echo on).
    void stop()
    {
        term.send("\x1a");
        ASSERT_TRUE(term.wait_for("Stopped")) << screen();
        ASSERT_TRUE(term.wait_for("outer$ ")) << screen();
        term.send("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ,; echo\r");
        EXPECT_TRUE(term.wait_for("icanon,echo,")) << screen();
        ASSERT_TRUE(term.wait_for("outer$ ")) << screen();
    }

    temp_dir dir;
    pty term{60, 20};
};

TEST(TerminalOwnership, AStoppedShellGivesTheTerminalBackAndTakesItAgainWithTheLine)
{
    job_control bash;
    bash.term.send(std::string(TREL_PROGRAM) + "\r");
    ASSERT_TRUE(bash.term.wait_for("trel> ")) << bash.screen();
    bash.term.send("help ver");
    ASSERT_TRUE(bash.term.wait_for("help ver")) << bash.screen();
    bash.stop();

    bash.term.send("fg\r");
    // Taken again, in character mode without echo, with prompt and line.
    ASSERT_TRUE(bash.term.wait_for("\r\033[0Ktrel> ")) << bash.screen();
    ASSERT_TRUE(bash.term.wait_for("help ver")) << bash.screen();
    EXPECT_TRUE(bash.term.wait_settings(in_character_mode)) << bash.screen();
    bash.term.drain();
    bash.term.send("s");
    // Each key shows once: the terminal does not echo it too.
    const std::string echoed = bash.term.drain();
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), 's'), 1) << testing::PrintToString(echoed);
    bash.term.send("\t");
    // Tab completes instead of inserting a tab.
    EXPECT_TRUE(bash.term.wait_for("ion ")) << bash.screen();
    bash.term.send("\r");
    EXPECT_TRUE(bash.term.wait_for("version")) << bash.screen();
    ASSERT_TRUE(bash.term.wait_for("trel> ")) << bash.screen();
    bash.term.send("exit\r");
    EXPECT_TRUE(bash.term.wait_for("outer$ ")) << bash.screen();
}

// On every terminal, one that knows no cursor control too: what was typed
// before the stop stays part of the answer, and nothing is echoed after fg.
// A stopped shell told to end by the outer shell (kill %1, which sends the
// signal and continues the job in the background) ends with 128 + the
// signal's number, without taking the terminal from the outer shell.
TEST(TerminalOwnership, AStoppedShellEndsOnSigtermAndSighup)
{
    const struct {
        const char* kill;
        int status;
    } rows[] = {{"kill %1", 128 + SIGTERM}, {"kill -HUP %1", 128 + SIGHUP}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kill);
        job_control bash;
        bash.term.send(std::string(TREL_PROGRAM) + "\r");
        ASSERT_TRUE(bash.term.wait_for("trel> ")) << bash.screen();
        bash.term.send("help");
        ASSERT_TRUE(bash.term.wait_for("help")) << bash.screen();
        bash.stop();
        // The outer shell tells how the job ended once it is gone.
        bash.term.send(std::string("p=$(jobs -p %1); ") + r.kill + "; while kill -0 $p 2>/dev/null; do sleep 0.1; done\r");
        EXPECT_TRUE(bash.term.wait_for("Exit " + std::to_string(r.status), 60s)) << bash.screen();
        ASSERT_TRUE(bash.term.wait_for("outer$ ")) << bash.screen();
        // No job is left, and the terminal is as the outer shell keeps it.
        bash.term.send("jobs; echo jobs-end; stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ,; echo\r");
        EXPECT_TRUE(bash.term.wait_for("jobs-end\r\nicanon,echo,")) << bash.screen();
        EXPECT_EQ(bash.term.screen().find("Stopped (tty output)"), std::string::npos) << bash.screen();
    }
}

TEST(TerminalOwnership, AHiddenAnswerStaysHiddenAfterAStop)
{
    for (const std::string term : {"xterm", "dumb"}) {
        SCOPED_TRACE(term);
        job_control bash;
        // Port 1: nothing listens, the connect fails after the password.
        bash.term.send("TERM=" + term + " " + TREL_PROGRAM + " -u=ann -h=127.0.0.1 -P=1 -p\r");
        ASSERT_TRUE(bash.term.wait_for("password: ")) << bash.screen();
        bash.term.send("se");
        ASSERT_TRUE(bash.term.wait_for("**")) << bash.screen();
        bash.stop();

        bash.term.send("fg\r");
        ASSERT_TRUE(bash.term.wait_for("password: **")) << bash.screen();
        EXPECT_TRUE(bash.term.wait_settings(echo_off)) << bash.screen();
        bash.term.drain();
        bash.term.send("cr");
        EXPECT_EQ(bash.term.drain(), "**");
        bash.term.send("\r");
        // The whole answer was taken: the connect was tried, not refused for
        // want of a password.
        EXPECT_TRUE(bash.term.wait_for("ERROR: Cannot connect to 127.0.0.1:1")) << bash.screen();
        EXPECT_TRUE(bash.term.wait_for("outer$ ")) << bash.screen();
        EXPECT_EQ(bash.term.screen().find("secr"), std::string::npos) << bash.screen();
        EXPECT_EQ(bash.term.screen().find("cr"), std::string::npos) << bash.screen();
    }
}

// Standard output sent to a file, the keys typed at the terminal: the file
// gets what the commands write and nothing else; the prompt, the echo, the
// questions and the ERROR lines are on the screen.
TEST(TerminalOwnership, OutputToAFileHoldsOnlyWhatCommandsWrite)
{
    const temp_dir dir;
    pty term;
    term.spawn({"/bin/sh", "-c", "exec \"$0\" > out.txt", TREL_PROGRAM}, environment(dir.path()), dir.path());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("help exit\r");
    ASSERT_TRUE(term.wait_for("help exit\r\n")) << testing::PrintToString(term.screen());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("connect -u=ann -h=127.0.0.1 -P=1 -p\r");
    ASSERT_TRUE(term.wait_for("password: ")) << testing::PrintToString(term.screen());
    term.send("pw\r");
    ASSERT_TRUE(term.wait_for("**\r\nERROR: Cannot connect to 127.0.0.1:1: Connection refused.\r\ntrel> "))
        << testing::PrintToString(term.screen());
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(90s), 0) << testing::PrintToString(term.screen());

    const std::string written = file_text(dir / "out.txt");
    EXPECT_NE(written.find("Exits the trel shell."), std::string::npos) << written;
    for (const std::string& absent : {std::string("\033"), std::string("trel> "), std::string("password:"),
                                      std::string("help exit"), std::string("\nexit"), std::string("ERROR")})
        EXPECT_EQ(written.find(absent), std::string::npos) << testing::PrintToString(absent) << " in " << written;
    // Nor does the screen get the command's output.
    EXPECT_EQ(term.screen().find("Exits the trel shell."), std::string::npos) << testing::PrintToString(term.screen());
}

// Standard output that cannot be written at a terminal: the ERROR line
// saying so comes before the next prompt, and the shell ends with status 1.
TEST(TerminalOwnership, OutputThatCannotBeWrittenIsSaidBeforeTheNextPrompt)
{
    const struct {
        const char* what;
        std::string redirection;
        std::string why;
    } sinks[] = {
        {"a full disk", "> /dev/full", "No space left on device"},
        {"a closed standard output", ">&-", "it is closed"},
        // A pipe whose reader left before the first write (`trel | head`
        // once head has its line): the reader's end is closed before trel
        // starts, so that the first write fails.
        {"a reader that left", "> pipe 3<&-", "the reader went away"},
    };
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink.what);
        const temp_dir dir;
        pty term;
        term.spawn({"/bin/sh", "-c", "mkfifo pipe && exec 3<>pipe && exec \"$0\" " + sink.redirection, TREL_PROGRAM},
                   environment(dir.path()), dir.path());
        ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
        // Each command that writes says what it lost, and the shell goes on.
        for (const char* line : {"help exit", "version"}) {
            term.send(std::string(line) + "\r");
            EXPECT_TRUE(term.wait_for(std::string(line) + "\r\nERROR: Output lost: cannot write to standard output: " +
                                      sink.why + ".\r\ntrel> "))
                << testing::PrintToString(term.screen());
        }
        term.send("exit\r");
        EXPECT_EQ(term.wait_exit(90s), 1) << testing::PrintToString(term.screen());
    }
}

TEST(TerminalOwnership, ADumbTerminalGetsPlainText)
{
    const temp_dir dir;
    pty term;
    term.spawn({TREL_PROGRAM}, environment(dir.path(), "dumb"), dir.path());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("help exit\r");
    ASSERT_TRUE(term.wait_for("Exits the trel shell.")) << testing::PrintToString(term.screen());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("connect -u=ann -h=127.0.0.1 -P=1 -p\r");
    ASSERT_TRUE(term.wait_for("password: ")) << testing::PrintToString(term.screen());
    EXPECT_TRUE(term.wait_settings(echo_off)) << testing::PrintToString(term.screen());
    term.send("hush\r");
    ASSERT_TRUE(term.wait_for("ERROR: ")) << testing::PrintToString(term.screen());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(90s), 0) << testing::PrintToString(term.screen());
    EXPECT_EQ(term.screen().find('\033'), std::string::npos) << testing::PrintToString(term.screen());
    EXPECT_EQ(term.screen().find("hush"), std::string::npos) << testing::PrintToString(term.screen());
    EXPECT_TRUE(in_line_mode(term.settings()));
}

// ^C on a terminal that knows no cursor control does what it does on any
// other: it drops the line typed and starts a fresh one; on an empty line
// the first shows the hint and the second ends the shell; at a password
// prompt it ends the question at once.
TEST(TerminalOwnership, ADumbTerminalsInterruptKeyActsAsOnAnyTerminal)
{
    const std::string hint = "(To exit, press ^C again or type exit)";
    const temp_dir dir;
    {
        pty term;
        term.spawn({TREL_PROGRAM}, environment(dir.path(), "dumb"), dir.path());
        ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
        term.send("help ex");
        ASSERT_TRUE(term.wait_for("help ex")) << testing::PrintToString(term.screen());
        term.send("\x03");
        ASSERT_TRUE(term.wait_for("\r\ntrel> ")) << testing::PrintToString(term.screen());
        EXPECT_NE(term.screen().find("trel> help ex\r\ntrel> "), std::string::npos)
            << testing::PrintToString(term.screen());
        // The dropped line does not run.
        term.send("\r");
        ASSERT_TRUE(term.wait_for("\r\ntrel> ")) << testing::PrintToString(term.screen());
        term.send("\x03");
        ASSERT_TRUE(term.wait_for("\r\n" + hint + "\r\ntrel> ")) << testing::PrintToString(term.screen());
        term.send("\x03");
        EXPECT_EQ(term.wait_exit(90s), 0) << testing::PrintToString(term.screen());
        EXPECT_EQ(term.screen().find("Usage"), std::string::npos) << testing::PrintToString(term.screen());
        EXPECT_EQ(term.screen().find('\033'), std::string::npos) << testing::PrintToString(term.screen());
        EXPECT_TRUE(in_line_mode(term.settings()));
    }
    pty term;
    term.spawn({TREL_PROGRAM, "-u=ann", "-h=127.0.0.1", "-P=1", "-p"}, environment(dir.path(), "dumb"), dir.path());
    ASSERT_TRUE(term.wait_for("password: ")) << testing::PrintToString(term.screen());
    term.send("se");
    ASSERT_TRUE(term.wait_for("**")) << testing::PrintToString(term.screen());
    term.send("\x03");
    EXPECT_TRUE(term.wait_for("\r\nERROR: no password was entered; not connected\r\n"))
        << testing::PrintToString(term.screen());
    EXPECT_NE(term.screen().find("password: **\r\nERROR: "), std::string::npos)
        << testing::PrintToString(term.screen());
    EXPECT_EQ(term.wait_exit(90s), 1) << testing::PrintToString(term.screen());
    EXPECT_TRUE(in_line_mode(term.settings()));
}

TEST(TerminalOwnership, AResizedWindowGetsTheLineAnewWithoutAKey)
{
    const temp_dir dir;
    pty term(40, 10);
    term.spawn({TREL_PROGRAM}, environment(dir.path()), dir.path());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("help version");
    ASSERT_TRUE(term.wait_for("help version")) << testing::PrintToString(term.screen());
    // Still one row: drawn again where it is, no row added.
    term.resize(20, 8);
    term.signal(SIGWINCH);
    EXPECT_TRUE(term.wait_for("\rtrel> \033[0K", 5s)) << testing::PrintToString(term.screen());
    EXPECT_TRUE(term.wait_for("help version", 5s)) << testing::PrintToString(term.screen());
    EXPECT_EQ(term.screen().find("\r\ntrel> "), std::string::npos) << testing::PrintToString(term.screen());
    // Over two rows now: the terminal may have rewrapped them or not, and
    // the line goes on anew below.
    term.resize(12, 8);
    term.signal(SIGWINCH);
    EXPECT_TRUE(term.wait_for("\r\ntrel> ", 5s)) << testing::PrintToString(term.screen());
    EXPECT_TRUE(term.wait_for("help v", 5s)) << testing::PrintToString(term.screen());
    term.send("\r");
    EXPECT_TRUE(term.wait_for("Usage")) << testing::PrintToString(term.screen());
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(90s), 0);
}

TEST(TerminalOwnership, ControlDOnAnEmptyLineEndsTheShell)
{
    const temp_dir dir;
    pty term;
    term.spawn({TREL_PROGRAM}, environment(dir.path()), dir.path());
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    // In a line it deletes; on an empty line it ends.
    term.send("xy\001\004\004\r");
    ASSERT_TRUE(term.wait_for("trel> ")) << testing::PrintToString(term.screen());
    term.send("\004");
    EXPECT_EQ(term.wait_exit(90s), 0) << testing::PrintToString(term.screen());
    EXPECT_TRUE(in_line_mode(term.settings()));
}

} // namespace terminal_ownership_test
