// A program of its own on the terminal (the driver, wired as the shell
// wires the terminal pieces): the history across runs, the hidden prompt,
// and the terminal's settings after each way out.
#include "pty_harness.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace orvane_admin::testkit;
using trel::testkit::temp_dir;

const std::vector<std::string> driver_env = {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C"};

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the driver in `cwd` and waits until it reads keys.
void start(pty& term, const std::string& cwd)
{
    // ASSERT macros return from the enclosing function, which must therefore be void, so the
    // terminal is passed in by reference instead of being returned.
    term.spawn({TERMINAL_DRIVER_PATH}, driver_env, cwd);
    // The driver prints this after its mode guard is built and the history loaded, so from here on
    // keys meet a terminal already switched.
    ASSERT_TRUE(term.wait_for("[ready]")) << term.screen();
    ASSERT_TRUE(term.wait_for("drv> ")) << term.screen();
}

TEST(TerminalDriver, HistoryAcrossRunsIsMaskedAndPrivate)
{
    temp_dir dir;
    {
        // The inner scope ends the first run's terminal before the file is read and a second
        // driver loads it.
        pty term;
        start(term, dir.path());
        term.send("connect -u=root --password=hunter2\r");
        // The driver prints the editor's line as typed; only the history entry is masked.
        ASSERT_TRUE(term.wait_for("[line:connect -u=root --password=hunter2]")) << term.screen();
        term.send("list users\r");
        ASSERT_TRUE(term.wait_for("[line:list users]"));
        term.send("quit\r");
        EXPECT_EQ(term.wait_exit(), 0);
    }
    const std::string history = dir / ".trel_history";
    // Seven stars for the seven characters of the value. "quit" is recorded too, although the
    // driver returns as soon as it has that line.
    EXPECT_EQ(file_text(history), "connect -u=root --password=*******\nlist users\nquit\n");
    struct stat st {};
    ASSERT_EQ(::stat(history.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    pty term;
    start(term, dir.path());
    term.send("\033[A\033[A\r"); // two entries back
    EXPECT_TRUE(term.wait_for("[line:list users]")) << term.screen();
    // The line just recalled was recorded again, so going back gives "list users", "quit", "list
    // users" and, fourth, the connect line.
    term.send("\033[A\033[A\033[A\033[A\r"); // the masked line is what comes back
    EXPECT_TRUE(term.wait_for("[line:connect -u=root --password=*******]")) << term.screen();
    term.send("quit\r");
    EXPECT_EQ(term.wait_exit(), 0);
}

TEST(TerminalDriver, HiddenPromptShowsStars)
{
    temp_dir dir;
    pty term;
    start(term, dir.path());
    term.send("password\r");
    ASSERT_TRUE(term.wait_for("password: "));
    term.send("s3cret\r");
    // Six stars and a size of 6 for six characters typed; the size proves the answer arrived
    // without printing it.
    EXPECT_TRUE(term.wait_for("******\r\n[answer:entered:6]")) << term.screen();
    EXPECT_EQ(term.screen().find("s3cret"), std::string::npos);
    // The answer never reaches the history.
    term.send("quit\r");
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_EQ(file_text(dir / ".trel_history"), "password\nquit\n");
}

TEST(TerminalDriver, SettingsComeBackAfterEachWayOut)
{
    struct way {
        const char* name;
        std::string keys; // typed at the prompt
        int signal;       // or sent
        std::string said;
        int status;
    };
    // An exception unwinds through the guard before main's catch returns 3. At the hidden prompt
    // the signal ends the question with an empty answer, and the loop then sees the done flag.
    const way ways[] = {
        {"a command that ends the loop", "quit\r", 0, "[line:quit]", 0},
        {"an exception", "throw\r", 0, "[caught:thrown while editing]", 3},
        {"SIGTERM while idle", "", SIGTERM, "[terminated]", 0},
        {"SIGTERM at a hidden prompt", "password\r", SIGTERM, "[answer:quitting:0]\r\n[terminated]", 0},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        temp_dir dir;
        pty term;
        const termios before = term.settings();
        start(term, dir.path());
        EXPECT_TRUE(in_character_mode(term.settings()));
        if (!w.keys.empty())
            term.send(w.keys);
        if (w.signal != 0) {
            if (!w.keys.empty()) {
                // Without this wait the signal could reach the line editor instead, and no answer
                // line would be printed.
                ASSERT_TRUE(term.wait_for("password: "));
            }
            term.signal(w.signal);
        }
        EXPECT_TRUE(term.wait_for(w.said)) << term.screen();
        EXPECT_EQ(term.wait_exit(), w.status);
        EXPECT_TRUE(same_settings(term.settings(), before));
        // Equality alone would also hold if the terminal had started out in character mode.
        EXPECT_TRUE(in_line_mode(term.settings()));
    }
}

} // namespace
