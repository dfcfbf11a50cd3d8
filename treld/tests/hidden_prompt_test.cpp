// treld's hidden root-password prompt on a pseudo-terminal, with what a
// terminal user may do meanwhile, as the shell's hidden prompts are tried:
// a window that changes its size, ^Z and `fg` under an interactive bash,
// SIGCONT, backspace and keys that send escape sequences, TERM=dumb; and
// ^C, SIGTERM and SIGHUP, which end the prompt with the terminal as it was
// and no password set. Nothing typed is ever shown. The program is treld
// over a stand-in server, which records the password it was given.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/terminal/tests/pty_harness.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace hidden_prompt_test {

using namespace std::chrono_literals;
using orvane_admin::testkit::pty;
using trel::testkit::temp_dir;

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool echo_off(const termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }
bool echo_on(const termios& t) { return (t.c_lflag & ECHO) != 0 && (t.c_lflag & ICANON) != 0; }

class HiddenPrompt : public ::testing::Test {
protected:
    // A new server directory; the prompt's program then sets its password.
    void make_server()
    {
        base_ = home / ("srv" + std::to_string(++made_));
        const std::string first = home / "pw";
        std::ofstream(first) << "first\n";
        const treld_test::finished made = treld_test::run(
            {TRELD_STAND_IN, "create", base_, std::to_string(treld_test::free_port()), "--set-root-password-file",
             first},
            home.path(), home.path());
        ASSERT_EQ(made.status, 0) << made.output;
        std::remove((base_ + "/server/stand_in.root").c_str());
    }
    std::string set_root() const
    {
        return std::string(TRELD_STAND_IN) + " --set-root-password -- -f " + base_ + "/trel.config";
    }
    std::vector<std::string> environment(const std::string& term = "xterm") const
    {
        return {"PATH=/usr/bin:/bin", "TERM=" + term, "LC_ALL=C", "HOME=" + home.path(), "PS1=outer$ "};
    }
    // The password the program set; empty when it set none.
    std::string set() const { return file_text(base_ + "/server/stand_in.root"); }
    static std::string screen(const pty& term) { return testing::PrintToString(term.screen()); }
    // What the terminal showed from the question on, where nothing typed at
    // it may ever be found. The temporary directory's path is taken out: the
    // program's lines name it, and its random part may hold any short piece
    // of text. (Before the question, an interactive bash echoes the command
    // line, path and all, broken where it wraps.)
    std::string shown(const pty& term) const
    {
        const std::size_t asked = term.screen().find("New password: ");
        std::string text = term.screen().substr(asked == std::string::npos ? 0 : asked);
        for (std::size_t at = text.find(home.path()); at != std::string::npos; at = text.find(home.path(), at))
            text.replace(at, home.path().size(), "<dir>");
        return text;
    }

    temp_dir home;
    std::string base_;
    int made_ = 0;
};

// Typed with a backspace and an arrow key, through a resize and a SIGCONT:
// the answer is what was typed, and only '*' were shown.
TEST_F(HiddenPrompt, AnswerGoesOnThroughResizesAndContinues)
{
    for (const std::string term_type : {"xterm", "dumb"}) {
        SCOPED_TRACE(term_type);
        make_server();
        pty term(40, 10);
        term.spawn({"/bin/sh", "-c", "exec " + set_root()}, environment(term_type), home.path());
        ASSERT_TRUE(term.wait_for("New password: ", 60s)) << screen(term);
        ASSERT_TRUE(term.wait_settings(echo_off)) << screen(term);
        term.send("sek");
        ASSERT_TRUE(term.wait_for("***")) << screen(term);
        term.resize(60, 12);
        term.drain();
        term.send("\x7f" "c\033[Dre");
        term.drain();
        term.signal(SIGCONT);
        ASSERT_TRUE(term.wait_for("New password: *****")) << screen(term);
        term.send("t\r");
        ASSERT_TRUE(term.wait_for("Shutting down, exiting.", 60s)) << screen(term);
        EXPECT_EQ(term.wait_exit(60s), 0) << screen(term);
        EXPECT_EQ(set(), "secret");
        for (const std::string piece : {"sec", "ret", "ek", "[D"})
            EXPECT_EQ(shown(term).find(piece), std::string::npos) << piece << " in " << screen(term);
        if (term_type == "dumb") {
            EXPECT_EQ(term.screen().find('\033'), std::string::npos) << screen(term);
        }
    }
}

// ^Z, then fg under an interactive bash: the terminal goes back to bash
// with echo while stopped, and the question is shown again with its '*'.
TEST_F(HiddenPrompt, AStopGivesTheTerminalBackAndFgTakesItAgain)
{
    make_server();
    pty term(60, 20);
    term.spawn({"/bin/bash", "--norc", "--noprofile", "-i"}, environment(), home.path());
    ASSERT_TRUE(term.wait_for("outer$ ", 60s)) << screen(term);
    term.send(set_root() + "\r");
    ASSERT_TRUE(term.wait_for("New password: ", 60s)) << screen(term);
    term.send("ab");
    ASSERT_TRUE(term.wait_for("**")) << screen(term);
    term.send("\x1a");
    ASSERT_TRUE(term.wait_for("Stopped")) << screen(term);
    ASSERT_TRUE(term.wait_for("outer$ ")) << screen(term);
    term.send("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ,; echo\r");
    EXPECT_TRUE(term.wait_for("icanon,echo,")) << screen(term);
    ASSERT_TRUE(term.wait_for("outer$ ")) << screen(term);
    term.send("fg\r");
    ASSERT_TRUE(term.wait_for("New password: **")) << screen(term);
    EXPECT_TRUE(term.wait_settings(echo_off)) << screen(term);
    term.drain();
    term.send("cd");
    EXPECT_EQ(term.drain(), "**");
    term.send("\r");
    ASSERT_TRUE(term.wait_for("Shutting down, exiting.", 60s)) << screen(term);
    ASSERT_TRUE(term.wait_for("outer$ ")) << screen(term);
    EXPECT_EQ(set(), "abcd");
    EXPECT_EQ(shown(term).find("abcd"), std::string::npos) << screen(term);
}

// ^C, SIGTERM and SIGHUP end the question: no password is set, the
// terminal is as it was, and the program ends by the signal. A stopped
// prompt told to end by bash (kill %1) ends too.
TEST_F(HiddenPrompt, SignalsEndTheQuestionWithTheTerminalAsItWas)
{
    const struct {
        const char* name;
        int number;
        bool key; // typed as ^C rather than sent
    } rows[] = {{"^C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        make_server();
        pty term;
        const termios before = term.settings();
        term.spawn({"/bin/sh", "-c", "exec " + set_root()}, environment(), home.path());
        ASSERT_TRUE(term.wait_for("New password: ", 60s)) << screen(term);
        ASSERT_TRUE(term.wait_settings(echo_off)) << screen(term);
        term.send("typed");
        ASSERT_TRUE(term.wait_for("*****")) << screen(term);
        if (r.key)
            term.send("\x03");
        else
            term.signal(r.number);
        EXPECT_TRUE(term.wait_for(std::string("ERROR setting password: ") + r.name + " ended the question; the "
                                  "password was not set.", 60s))
            << screen(term);
        EXPECT_EQ(term.wait_exit(60s), 128 + r.number) << screen(term);
        EXPECT_TRUE(orvane_admin::testkit::same_settings(term.settings(), before));
        EXPECT_TRUE(echo_on(term.settings()));
        EXPECT_EQ(set(), "");
        EXPECT_EQ(shown(term).find("typed"), std::string::npos) << screen(term);
    }

    make_server();
    pty term(60, 20);
    term.spawn({"/bin/bash", "--norc", "--noprofile", "-i"}, environment(), home.path());
    ASSERT_TRUE(term.wait_for("outer$ ", 60s)) << screen(term);
    term.send(set_root() + "\r");
    ASSERT_TRUE(term.wait_for("New password: ", 60s)) << screen(term);
    term.send("\x1a");
    ASSERT_TRUE(term.wait_for("Stopped")) << screen(term);
    ASSERT_TRUE(term.wait_for("outer$ ")) << screen(term);
    term.send("p=$(jobs -p %1); kill %1; while kill -0 $p 2>/dev/null; do sleep 0.1; done\r");
    EXPECT_TRUE(term.wait_for("ERROR setting password: SIGTERM ended the question", 60s)) << screen(term);
    EXPECT_TRUE(term.wait_for("Terminated", 60s)) << screen(term);
    EXPECT_EQ(set(), "");
    EXPECT_EQ(term.screen().find("Stopped (tty output)"), std::string::npos) << screen(term);
}

} // namespace hidden_prompt_test
