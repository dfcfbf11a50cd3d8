// trel at a terminal: the program on a pseudo-terminal of the test, which
// types keys and reads the screen with deadlines. Editing keys, history
// across runs, hidden input, ^C at the prompt and during a command, the
// end signals, Tab completion and its listing, pasted text, and the
// terminal's settings after every way out.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "shell/terminal/tests/pty_harness.h"
#include "shell/terminal/tests/screen_model.h"
#include "testing/temp_dir.h"

namespace terminal_session_test {

using namespace orvane_admin::testkit;
using namespace std::chrono_literals;
using trel::testkit::temp_dir;

const std::string hint = "(To exit, press ^C again or type exit)";

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program on a terminal of its own, in a temporary working and home
// directory; the settings it found are kept to compare at the end.
struct session {
    explicit session(const char* program, unsigned short columns = 80, unsigned short rows = 24)
        : term(columns, rows), before(term.settings())
    {
        term.spawn({program}, {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + dir.path()}, dir.path());
    }

    // Waits for the next prompt.
    bool prompt() { return term.wait_for("trel> ", 10s); }
    // Whether the program ended with `status` and gave the terminal back.
    void ended(int status)
    {
        EXPECT_EQ(term.wait_exit(90s), status) << testing::PrintToString(term.screen());
        EXPECT_TRUE(same_settings(term.settings(), before));
        EXPECT_TRUE(in_line_mode(term.settings()));
    }

    temp_dir dir;
    pty term;
    termios before;
};

TEST(TerminalSession, EditingKeysAndWordMoves)
{
    struct typed {
        const char* what;
        std::string keys;
        std::string shown;
    };
    const typed cases[] = {
        {"insert after cursor left", "probe echo ab\033[DX\r", "[echo|aXb]"},
        {"backspace", "probe echo abc\x7f\x7fZ\r", "[echo|aZ]"},
        {"kill to the end", "probe echo abcdef\033[D\033[D\033[D\x0b\r", "[echo|abc]"},
        {"line start and end", "robe echo x\033[5Dp\033[5Cy\r", "[echo|xy]"},
        {"cursor keys at the ends", "\033[D\x7fprobe echo q\033[C\r", "[echo|q]"},
        {"word left", "probe echo ab cd\033bX\r", "[echo|ab|Xcd]"},
        {"word left stops at brackets", "probe echo f(x)\033bY\r", "[echo|f(Yx)]"},
        {"word right", "probe echo ab cd\033[5D\033f\033fX\r", "[echo|Xab|cd]"},
        {"keys the editor lacks are dropped", "probe echo a\033x\033[15~\033OP\x0c" "b\r", "[echo|ab]"},
        {"ESC then Enter runs the line", "probe echo esc\033\r", "[echo|esc]"},
        {"characters are edited whole", "probe echo Zo\xc3\xab\xe6\x9d\xb1x\033[D\033[D\x7f\r",
         "[echo|Zo\xe6\x9d\xb1x]"},
    };
    session s(TREL_PROBE);
    ASSERT_TRUE(s.prompt()) << s.term.screen();
    for (const typed& t : cases) {
        SCOPED_TRACE(t.what);
        s.term.send(t.keys);
        EXPECT_TRUE(s.term.wait_for(t.shown, 5s)) << testing::PrintToString(s.term.take());
        ASSERT_TRUE(s.prompt());
    }
    s.term.send("exit\r");
    s.ended(0);
}

TEST(TerminalSession, HistoryAcrossRunsIsMaskedAndPrivate)
{
    temp_dir dir;
    const std::string secret_line = "nothing two --password=abc -p=de --old_password=fgh -o=ij";
    const std::string masked_line = "nothing two --password=*** -p=** --old_password=*** -o=**";
    const std::string history = dir / ".trel_history";
    {
        pty term;
        term.spawn({TREL_PROGRAM}, {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + dir.path()}, dir.path());
        ASSERT_TRUE(term.wait_for("trel> ", 10s));
        // The same line twice in a row is kept once.
        term.send("nothing one\r" + secret_line + "\r" + secret_line + "\rexit\r");
        ASSERT_EQ(term.wait_exit(90s), 0);
    }
    EXPECT_EQ(file_text(history), "nothing one\n" + masked_line + "\nexit\n");
    struct stat st {};
    ASSERT_EQ(::stat(history.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    pty term;
    term.spawn({TREL_PROGRAM}, {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + dir.path()}, dir.path());
    ASSERT_TRUE(term.wait_for("trel> ", 10s));
    term.send("\033[A");
    EXPECT_TRUE(term.wait_for("exit", 5s));
    term.send("\033[A");
    EXPECT_TRUE(term.wait_for(masked_line, 5s)) << testing::PrintToString(term.screen());
    // Back past the newest entry, then up to the oldest, which runs again.
    term.send("\033[B\033[B\033[A\033[A\033[A\r");
    EXPECT_TRUE(term.wait_for("nothing one", 5s));
    ASSERT_TRUE(term.wait_for("trel> ", 10s));
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(90s), 0);
    EXPECT_EQ(term.screen().find("abc"), std::string::npos);
    EXPECT_EQ(file_text(history), "nothing one\n" + masked_line + "\nexit\nnothing one\nexit\n");
}

// A history file the shell must not use (a link, a directory) is said once,
// at the start, and left as it is; the lines typed are still recalled.
TEST(TerminalSession, AnUnusableHistoryFileIsSaidOnceAndLeftAlone)
{
    const struct {
        const char* what;
        const char* why;
        void (*make)(const std::string& dir);
    } cases[] = {
        {"a link", "it is a symbolic link",
         [](const std::string& dir) {
             std::ofstream(dir + "/target") << "kept\n";
             ASSERT_EQ(::symlink("target", (dir + "/.trel_history").c_str()), 0);
         }},
        {"a directory", "it is a directory",
         [](const std::string& dir) { ASSERT_EQ(::mkdir((dir + "/.trel_history").c_str(), 0700), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        c.make(dir.path());
        pty term;
        term.spawn({TREL_PROGRAM}, {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + dir.path()}, dir.path());
        const std::string warning = std::string("WARNING: the history file '.trel_history' is not used (") + c.why +
                                    "); the lines typed are kept for this session only.\r\n";
        ASSERT_TRUE(term.wait_for(warning, 10s)) << testing::PrintToString(term.screen());
        ASSERT_TRUE(term.wait_for("trel> ", 10s)) << testing::PrintToString(term.screen());
        term.send("help exit\r");
        ASSERT_TRUE(term.wait_for("Exits the trel shell.", 10s)) << testing::PrintToString(term.screen());
        ASSERT_TRUE(term.wait_for("trel> ", 10s));
        term.send("\033[A");
        EXPECT_TRUE(term.wait_for("help exit", 10s)) << testing::PrintToString(term.screen());
        term.send("\x15"
                  "exit\r");
        EXPECT_EQ(term.wait_exit(90s), 0) << testing::PrintToString(term.screen());
        const std::string screen = term.screen();
        EXPECT_EQ(screen.find("WARNING"), screen.rfind("WARNING")) << testing::PrintToString(screen);
        if (std::string(c.what) == "a link") {
            EXPECT_EQ(file_text(dir / "target"), "kept\n");
        }
    }
}

TEST(TerminalSession, HiddenInputShowsStarsAndAnInterruptAbortsIt)
{
    struct answered {
        const char* what;
        std::string keys;
        std::string shown;
    };
    const answered cases[] = {
        {"entered", "s3cret\r", "******\r\n[answer:entered:6]"},
        {"backspace takes the last character", "ab\x7f" "c\r", "**\033[1D\033[0K*\r\n[answer:entered:2]"},
        {"backspace takes a whole UTF-8 character", "\xc3\xa9\xc3\xa8\x7f\r", "**\033[1D\033[0K\r\n[answer:entered:2]"},
        {"^C ends the question without an answer", "xy\x03", "[answer:woken:0]"},
    };
    session s(TREL_PROBE);
    ASSERT_TRUE(s.prompt());
    for (const answered& a : cases) {
        SCOPED_TRACE(a.what);
        s.term.send("probe password\r");
        ASSERT_TRUE(s.term.wait_for("password: ", 5s));
        s.term.send(a.keys);
        EXPECT_TRUE(s.term.wait_for(a.shown, 5s)) << testing::PrintToString(s.term.take());
        ASSERT_TRUE(s.prompt());
    }
    // The interrupt belonged to the command: it is not counted at the prompt.
    EXPECT_EQ(s.term.drain().find(hint), std::string::npos);
    EXPECT_EQ(s.term.screen().find("s3cret"), std::string::npos);
    s.term.send("exit\r");
    s.ended(0);
    EXPECT_EQ(file_text(s.dir / ".trel_history"), "probe password\nexit\n");
}

// A window that changes its size while a question waits shows the question
// and what was typed (as '*' when hidden) again, and the answer goes on:
// nothing typed is lost, shown or taken for a command.
TEST(TerminalSession, QuestionsGoOnThroughAResize)
{
    struct asked {
        const char* what;
        std::string line;
        std::string question;
        std::string before;   // typed before the resize,
        std::string shown;    // shown again after it,
        std::string after;    // typed then,
        std::string answered; // and the answer
    };
    const asked cases[] = {
        {"a hidden one that fits a row", "probe password", "password: ", "ab", "\r\033[0Kpassword: **", "cd\r",
         "[answer:entered:4]"},
        {"a shown one over two rows", "probe ask", "number: ", "1", "\r\nContinue (c), stop (q) or type a number: 1",
         "2\r", "[answer:entered:12]"},
    };
    session s(TREL_PROBE, 40, 12);
    ASSERT_TRUE(s.prompt());
    unsigned short columns = 40;
    for (const asked& a : cases) {
        SCOPED_TRACE(a.what);
        s.term.send(a.line + "\r");
        ASSERT_TRUE(s.term.wait_for(a.question, 5s)) << testing::PrintToString(s.term.screen());
        s.term.send(a.before);
        ASSERT_TRUE(s.term.wait_for(a.line == "probe ask" ? a.before : "**", 5s));
        columns = columns == 40 ? 30 : 40;
        s.term.resize(columns, 12);
        s.term.signal(SIGWINCH);
        EXPECT_TRUE(s.term.wait_for(a.shown, 5s)) << testing::PrintToString(s.term.screen());
        s.term.send(a.after);
        EXPECT_TRUE(s.term.wait_for(a.answered, 5s)) << testing::PrintToString(s.term.screen());
        ASSERT_TRUE(s.prompt());
    }
    EXPECT_EQ(s.term.screen().find("ab"), std::string::npos);
    EXPECT_EQ(s.term.screen().find("cd"), std::string::npos);
    s.term.send("exit\r");
    s.ended(0);
    // Only the commands are kept.
    EXPECT_EQ(file_text(s.dir / ".trel_history"), "probe password\nprobe ask\nexit\n");
}

TEST(TerminalSession, AnEndSignalAtAQuestionNeverAnswersIt)
{
    session s(TREL_PROBE);
    ASSERT_TRUE(s.prompt());
    s.term.send("probe password\r");
    ASSERT_TRUE(s.term.wait_for("password: ", 10s));
    // Typed but not entered: the shell ending takes none of it.
    s.term.send("yes");
    ASSERT_TRUE(s.term.wait_for("***", 10s));
    s.term.signal(SIGTERM);
    EXPECT_TRUE(s.term.wait_for("\r\nSIGTERM (15) closing down.\r\n", 10s)) << testing::PrintToString(s.term.screen());
    EXPECT_TRUE(s.term.wait_for("[answer:quitting:0]", 10s));
    s.ended(128 + SIGTERM);
}

TEST(TerminalSession, InterruptKeyAtThePrompt)
{
    session s(TREL_PROGRAM);
    ASSERT_TRUE(s.prompt());
    // With text on the line: the line is dropped, nothing is counted.
    s.term.send("exit now");
    s.term.drain();
    s.term.send("\x03");
    ASSERT_TRUE(s.prompt());
    s.term.send("\r");
    ASSERT_TRUE(s.prompt()); // the dropped line did not run
    // On an empty line: the hint; a key in between starts the count again.
    s.term.send("\x03");
    EXPECT_TRUE(s.term.wait_for("\r\n" + hint + "\r\ntrel> ", 5s)) << testing::PrintToString(s.term.screen());
    s.term.send("\033[D");
    s.term.drain();
    s.term.send("\x03");
    EXPECT_TRUE(s.term.wait_for(hint + "\r\ntrel> ", 5s));
    s.term.drain();
    // The second in a row ends the shell.
    s.term.send("\x03");
    s.ended(0);
    EXPECT_EQ(s.term.take().find(hint), std::string::npos);
}

TEST(TerminalSession, EndSignalsEndAnIdleShellAtOnce)
{
    struct ending {
        const char* what;
        std::string keys;   // typed first,
        std::string echoed; // shown for them,
        int signal;         // then sent
        std::string shown;
        int status; // 128 + the signal that ended the shell
    };
    const ending cases[] = {
        {"SIGTERM", "", "", SIGTERM, "\033[0K\033[7G\r\nSIGTERM (15) closing down.\r\n", 143},
        {"SIGTERM with text on the line", "half a line", "half a line", SIGTERM, "\r\nSIGTERM (15) closing down.\r\n",
         143},
        {"^\\", "\x1c", "", 0, "\033[0K\033[7G\r\nSIGQUIT (3) closing down.\r\n", 131},
    };
    for (const ending& e : cases) {
        SCOPED_TRACE(e.what);
        session s(TREL_PROGRAM);
        ASSERT_TRUE(s.prompt());
        s.term.send(e.keys);
        if (!e.echoed.empty()) {
            ASSERT_TRUE(s.term.wait_for(e.echoed, 5s));
        }
        if (e.signal != 0)
            s.term.signal(e.signal);
        EXPECT_TRUE(s.term.wait_for(e.shown, 5s)) << testing::PrintToString(s.term.screen());
        s.ended(e.status);
    }
}

TEST(TerminalSession, InterruptDuringACommandInterruptsItAlone)
{
    session s(TREL_PROBE);
    ASSERT_TRUE(s.prompt());
    s.term.send("probe wait\r");
    ASSERT_TRUE(s.term.wait_for("[waiting]", 5s));
    s.term.send("\x03");
    EXPECT_TRUE(s.term.wait_for("[interrupted]", 5s));
    ASSERT_TRUE(s.prompt());
    EXPECT_EQ(s.term.drain().find(hint), std::string::npos);
    // The prompt's count starts from nothing: one ^C shows the hint.
    s.term.send("\x03");
    EXPECT_TRUE(s.term.wait_for(hint, 5s));
    ASSERT_TRUE(s.prompt());
    // SIGTERM during a command: the message at once, and the shell ends
    // when the command returns.
    s.term.send("probe wait\r");
    ASSERT_TRUE(s.term.wait_for("[waiting]", 5s));
    s.term.signal(SIGTERM);
    EXPECT_TRUE(s.term.wait_for("SIGTERM (15) closing down.\r\n", 5s));
    EXPECT_TRUE(s.term.wait_for("[interrupted]", 5s));
    s.ended(128 + SIGTERM);
}

TEST(TerminalSession, TabCompletesACommandAnOptionAndAPath)
{
    {
        session s(TREL_PROGRAM);
        ASSERT_TRUE(s.prompt());
        s.term.send("ex\t");
        EXPECT_TRUE(s.term.wait_for("it ", 5s)) << testing::PrintToString(s.term.screen());
        s.term.send("\r");
        s.ended(0);
    }
    session s(TREL_PROBE);
    { std::ofstream(s.dir / "only-file.txt") << "old\n"; }
    ASSERT_TRUE(s.prompt());
    // The command's name, then an option's name.
    s.term.send("probe ar\t");
    EXPECT_TRUE(s.term.wait_for("gs ", 5s));
    s.term.send("x --ti\t");
    EXPECT_TRUE(s.term.wait_for("mes", 5s));
    s.term.send("=3\r");
    EXPECT_TRUE(s.term.wait_for("x\r\nx\r\nx\r\ntrel> ", 5s)) << testing::PrintToString(s.term.screen());
    // A file name after a redirection.
    s.term.send("probe args y > ./on\t");
    EXPECT_TRUE(s.term.wait_for("ly-file.txt", 5s));
    s.term.send("\r");
    ASSERT_TRUE(s.prompt());
    EXPECT_EQ(file_text(s.dir / "only-file.txt"), "y\n");
    // A completer that fails: its message, then the prompt and the line again.
    s.term.send("probe values \t\t");
    EXPECT_TRUE(s.term.wait_for("<choice>", 5s));
    EXPECT_TRUE(s.term.wait_for("no values here\r\ntrel> ", 5s)) << testing::PrintToString(s.term.take());
    EXPECT_TRUE(s.term.wait_for("probe values ", 5s)) << testing::PrintToString(s.term.take());
    s.term.send("\x03");
    ASSERT_TRUE(s.prompt());
    s.term.send("exit\r");
    s.ended(0);
}

TEST(TerminalSession, TheListingPagesThroughTheCommands)
{
    // The eleven probe commands: 40 columns give two columns of names, 6
    // rows three rows a page.
    session s(TREL_PROBE, 40, 6);
    ASSERT_TRUE(s.prompt());
    s.term.send("probe \t");
    ASSERT_TRUE(s.term.wait_for("Showing 0 - 5 of 11 items.", 5s)) << testing::PrintToString(s.term.screen());
    s.term.drain();
    s.term.send("\t");
    ASSERT_TRUE(s.term.wait_for("probe pick", 5s));
    EXPECT_EQ(s.term.drain().find("Showing"), std::string::npos);
    // In the registry's order, a page at a time.
    EXPECT_NE(s.term.screen().find("\r\nprobe args      probe fail      \r\nprobe throw     probe cmdline   \r\n"
                                   "probe echo      probe password  \r\nShowing 0 - 5 of 11 items.\r\n"),
              std::string::npos)
        << testing::PrintToString(s.term.screen());
    EXPECT_NE(s.term.screen().find("\r\nprobe wait      probe odd       \r\nprobe values    probe pick"),
              std::string::npos);
    // Past the last page the listing starts over.
    s.term.send("\t");
    EXPECT_TRUE(s.term.wait_for("Showing 0 - 5 of 11 items.", 5s));
    // Back to an empty line, and out.
    s.term.send("\x7f\x7f\x7f\x7f\x7f\x7f");
    s.term.send("exit\r");
    s.ended(0);
}

// The screen as a person at the terminal sees it now.
screen_model seen(session& s, std::size_t columns, std::size_t rows)
{
    s.term.drain();
    screen_model screen(columns, rows);
    screen.feed(s.term.screen());
    return screen;
}

TEST(TerminalSession, RepeatedTabsPageThroughValuesInOrder)
{
    // 121 values on a 60 x 12 window: six columns, nine rows, three pages.
    session s(TREL_PROBE, 60, 12);
    ASSERT_TRUE(s.prompt());
    s.term.send("probe pick \t");
    ASSERT_TRUE(s.term.wait_for("options:", 5s)) << testing::PrintToString(s.term.screen());
    struct page {
        std::string first_row;
        std::string last_line; // the "Showing" line, or the last row of a last page
    };
    const page pages[] = {
        {"root     user001  user002  user003  user004  user005", "Showing 0 - 53 of 121 items."},
        {"user054  user055  user056  user057  user058  user059", "Showing 54 - 107 of 121 items."},
        {"user108  user109  user110  user111  user112  user113", "user120"},
        {"root     user001  user002  user003  user004  user005", "Showing 0 - 53 of 121 items."},
    };
    for (const page& p : pages) {
        SCOPED_TRACE(p.first_row);
        s.term.send("\t");
        ASSERT_TRUE(s.term.wait_for(p.last_line, 5s)) << testing::PrintToString(s.term.take());
        const screen_model screen = seen(s, 60, 12);
        // The cursor is back after the line, and the page is right below it.
        const std::size_t line_row = screen.cursor_row();
        EXPECT_EQ(screen.row(line_row), "trel> probe pick");
        EXPECT_EQ(screen.cursor_column(), 17u);
        EXPECT_EQ(screen.row(line_row + 1), p.first_row);
        const std::vector<std::string> rows = screen.rows();
        const bool shown_last = std::any_of(rows.begin() + static_cast<long>(line_row), rows.end(),
                                            [&](const std::string& r) { return r == p.last_line || r.ends_with(p.last_line); });
        EXPECT_TRUE(shown_last) << testing::PrintToString(rows);
        EXPECT_TRUE(screen.unknown().empty()) << testing::PrintToString(screen.unknown());
    }
    s.term.send("user007\r");
    EXPECT_TRUE(s.term.wait_for("[picked user007]", 5s));
    ASSERT_TRUE(s.prompt());
    s.term.send("exit\r");
    s.ended(0);
}

TEST(TerminalSession, ALineOverTwoRowsKeepsItsRowsAroundTheListing)
{
    session s(TREL_PROBE, 40, 12);
    ASSERT_TRUE(s.prompt());
    const std::string xs(30, 'x');
    s.term.send("probe args " + xs + " --t\t");
    ASSERT_TRUE(s.term.wait_for("\r\n--times", 5s)) << testing::PrintToString(s.term.screen());
    const screen_model listed = seen(s, 40, 12);
    const std::string line = "trel> probe args " + xs + " --times";
    ASSERT_GE(listed.cursor_row(), 1u);
    const std::size_t first = listed.cursor_row() - 1;
    EXPECT_EQ(listed.row(first), line.substr(0, 40));
    EXPECT_EQ(listed.row(first + 1), line.substr(40));
    EXPECT_EQ(listed.row(first + 2), "--times");
    EXPECT_EQ(listed.cursor_column(), line.size() - 40);

    // The value, then Enter: the listing goes, and the output follows the line.
    s.term.send("=2\r");
    ASSERT_TRUE(s.term.wait_for(xs + "\r\n" + xs + "\r\n", 5s)) << testing::PrintToString(s.term.screen());
    ASSERT_TRUE(s.prompt());
    const screen_model ran = seen(s, 40, 12);
    const std::size_t prompt_row = ran.cursor_row();
    ASSERT_GE(prompt_row, 4u);
    EXPECT_EQ(ran.row(prompt_row - 4), line.substr(0, 40));
    EXPECT_EQ(ran.row(prompt_row - 3), line.substr(40) + "=2");
    EXPECT_EQ(ran.row(prompt_row - 2), xs);
    EXPECT_EQ(ran.row(prompt_row - 1), xs);
    s.term.send("exit\r");
    s.ended(0);
}

TEST(TerminalSession, PastedTextArrivesWhole)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>('a' + i % 26);
    session s(TREL_PROBE);
    ASSERT_TRUE(s.prompt());
    s.term.send("probe args " + text + "\r");
    EXPECT_TRUE(s.term.wait_for("\r\n" + text + "\r\n", 5s)) << testing::PrintToString(s.term.screen());
    s.term.send("exit\r");
    s.ended(0);
}

TEST(TerminalSession, TheSettingsComeBackAfterEveryWayOut)
{
    struct way {
        const char* what;
        std::string keys;
        int signal;
        int status;
        std::string then; // typed once the hint is shown
    };
    const way ways[] = {
        {"exit", "exit\r", 0, 0, ""},
        // Two signals sent at once may arrive as one.
        {"two interrupts", "\x03", 0, 0, "\x03"},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM, ""},
        {"SIGQUIT", "", SIGQUIT, 128 + SIGQUIT, ""},
        // The terminal hung up, or the shell was told so.
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP, ""},
        {"SIGHUP at a hidden question", "probe password\rab", SIGHUP, 128 + SIGHUP, ""},
        {"a failure that no handler takes", "probe odd\r", 0, 1, ""},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.what);
        session s(TREL_PROBE);
        ASSERT_TRUE(s.prompt());
        EXPECT_TRUE(in_character_mode(s.term.settings()));
        s.term.send(w.keys);
        if (w.signal != 0)
            s.term.signal(w.signal);
        if (!w.then.empty()) {
            ASSERT_TRUE(s.term.wait_for(hint, 5s));
            s.term.send(w.then);
        }
        s.ended(w.status);
    }
}

} // namespace terminal_session_test
