// The terminal interface on a pseudo-terminal: the character mode and its
// exact undoing, the guard, the window size and the cursor position request.
#include "pty_harness.h"

#include "shell/terminal/shell_interface_macosx.h"
#include "shell/terminal/terminal_mode_guard.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace {

using namespace orvane_admin;
using testkit::fd_ostream;
using testkit::in_character_mode;
using testkit::in_line_mode;
using testkit::pty;
using testkit::same_settings;

// Settings are compared as whole termios snapshots taken through the pty. The interface's saved
// settings act as a stack: each successful enter pushes what it found, and each leave puts back
// the latest.
TEST(TerminalInterface, CharacterModeKeepsSignalKeysAndLeavesExactly)
{
    pty term;
    fd_ostream out(term.slave());
    shell_interface_macosx terminal(out, term.slave(), term.slave());
    const termios before = term.settings();
    ASSERT_TRUE(in_line_mode(before));

    ASSERT_TRUE(terminal.enter_nonecho_mode());
    const termios first = term.settings();
    EXPECT_TRUE(in_character_mode(first));
    // With ISIG kept, the interrupt and suspend keys still raise signals instead of arriving as
    // bytes.
    EXPECT_TRUE(first.c_lflag & ISIG);
    // VMIN 1 with VTIME 0 makes a read wait, without a timer, until one byte is there.
    EXPECT_EQ(first.c_cc[VMIN], 1);
    EXPECT_EQ(first.c_cc[VTIME], 0);
    // Nothing else changed.
    termios expected = before;
    expected.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Some systems keep VMIN and VTIME in the same slots as VEOF and VEOL, so leaving has to bring
    // back these two values as well as the flags.
    expected.c_cc[VMIN] = 1;
    expected.c_cc[VTIME] = 0;
    EXPECT_TRUE(same_settings(first, expected));

    // A nested enter saves the character mode; its leave brings that back.
    termios changed = first;
    // Clearing ICRNL makes the current mode differ from both `first` and `before`, so the check
    // after the inner leave can tell which of the three was restored.
    changed.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    ASSERT_EQ(::tcsetattr(term.slave(), TCSANOW, &changed), 0);
    ASSERT_TRUE(terminal.enter_nonecho_mode());
    ASSERT_TRUE(terminal.leave_nonecho_mode());
    EXPECT_TRUE(same_settings(term.settings(), changed));
    ASSERT_TRUE(terminal.leave_nonecho_mode());
    EXPECT_TRUE(same_settings(term.settings(), before));
    EXPECT_FALSE(terminal.leave_nonecho_mode()); // nothing left to restore
    EXPECT_TRUE(same_settings(term.settings(), before));

    // Destroying an interface that still holds settings changes nothing.
    {
        shell_interface_macosx other(out, term.slave(), term.slave());
        ASSERT_TRUE(other.enter_nonecho_mode());
    }
    EXPECT_TRUE(in_character_mode(term.settings()));
    // The saved settings went with `other`, so the test restores line mode itself.
    ASSERT_EQ(::tcsetattr(term.slave(), TCSANOW, &before), 0);
}

TEST(TerminalInterface, GuardRestoresOnEveryWayOut)
{
    pty term;
    fd_ostream out(term.slave());
    shell_interface_macosx terminal(out, term.slave(), term.slave());
    const termios before = term.settings();
    {
        terminal_mode_guard guard(terminal);
        EXPECT_TRUE(guard.entered());
        EXPECT_TRUE(in_character_mode(term.settings()));
    }
    EXPECT_TRUE(same_settings(term.settings(), before));
    try {
        terminal_mode_guard guard(terminal);
        // Unwinding destroys the guard before the handler runs, so the check after the try block
        // already sees the old settings.
        throw std::runtime_error("a command failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(same_settings(term.settings(), before));
    // Guards nest like the calls they pair.
    {
        terminal_mode_guard outer(terminal);
        {
            terminal_mode_guard inner(terminal);
        }
        // The inner guard saved character mode and restores that; line mode returns only when the
        // outer one ends.
        EXPECT_TRUE(in_character_mode(term.settings()));
    }
    EXPECT_TRUE(same_settings(term.settings(), before));
}

TEST(TerminalInterface, NoTerminalMeansNoModeAndAStandardSize)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::ostringstream out;
    // The write end stays open, so a read of the empty pipe would wait rather than meet an end of
    // file; get_pos must return all the same.
    shell_interface_macosx terminal(out, fds[0], fds[1]);
    EXPECT_FALSE(terminal.enter_nonecho_mode());
    // A failed enter saves nothing, so there is nothing to leave.
    EXPECT_FALSE(terminal.leave_nonecho_mode());
    {
        terminal_mode_guard guard(terminal);
        EXPECT_FALSE(guard.entered());
    }
    EXPECT_EQ(terminal.width(), 80);
    EXPECT_EQ(terminal.height(), 24);
    // No reply will come: the request gives up with (0, 0).
    EXPECT_EQ(terminal.get_pos(), std::make_pair(0, 0));
    EXPECT_EQ(out.str(), "\033[6n");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(TerminalInterface, WindowSizeOfTheTerminal)
{
    pty term(100, 30);
    fd_ostream out(term.slave());
    shell_interface_macosx terminal(out, term.slave(), term.slave());
    EXPECT_EQ(terminal.width(), 100);
    EXPECT_EQ(terminal.height(), 30);
    term.resize(0, 0); // a terminal that reports no size
    // The same object answered 100 before the resize, so the size is not fixed at construction.
    EXPECT_EQ(terminal.width(), 80);
    EXPECT_EQ(terminal.height(), 24);
}

TEST(TerminalInterface, CursorPositionRequestAndReply)
{
    struct row {
        const char* name;
        std::string reply;
        std::pair<int, int> position;
    };
    // Replies give row then column, positions column then row: "12;40" becomes {40, 12}. The
    // hundred digits never reach an 'R'.
    const row rows[] = {
        {"a reply", "\033[12;40R", {40, 12}},
        {"no reply", "", {0, 0}},
        {"an endless reply", std::string(100, '5'), {0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pty term;
        fd_ostream out(term.slave());
        shell_interface_macosx terminal(out, term.slave(), term.slave());
        // In line mode the reply, which has no newline, would be held back from the reader.
        ASSERT_TRUE(terminal.enter_nonecho_mode());
        // get_pos blocks until it has an answer or gives up, so it runs on another thread while
        // this one plays the terminal.
        auto asked = std::async(std::launch::async, [&] { return terminal.get_pos(); });
        // The request reaches the terminal before the reply is read.
        ASSERT_TRUE(term.wait_for("\033[6n"));
        term.send(r.reply);
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(asked.get(), r.position);
        terminal.leave_nonecho_mode();
    }
}

} // namespace
