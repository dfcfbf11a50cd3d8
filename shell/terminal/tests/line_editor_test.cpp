// The line editor over a pseudo-terminal: editing keys, word moves, history
// browsing, Tab, pasting, and the ways a read ends without a key.
#include "editor_fixture.h"
#include "screen_model.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include <pthread.h>

namespace {

using namespace orvane_admin;
using testkit::editor_on_pty;

TEST(LineEditor, EditingKeysAndWordMoves)
{
    struct row {
        const char* name;
        std::string keys;
        std::string line;
        std::size_t cursor;
    };
    const row rows[] = {
        {"insert after cursor left", "ab\033[DX\r", "aXb", 2},
        {"ESC then x is dropped whole", "a\033xb\r", "ab", 2},
        {"Home and End in every form", "bc\033[HA\033[FZ\033[1~<\033[4~>\033OH(\033OF)\r", "(<AbcZ>)", 8},
        {"Ctrl-A and Ctrl-E", "bc\001A\005Z\r", "AbcZ", 4},
        {"Delete takes the character under the cursor", "abc\033[D\033[D\033[3~\033[3~\033[3~\r", "a", 1},
        {"Ctrl-D in a line deletes like Delete", "abc\001\004\r", "bc", 0},
        {"Ctrl-H is backspace", "abc\010\r", "ab", 2},
        {"Ctrl-U kills to the line start", "ab cd\033[D\025\r", "d", 0},
        {"Ctrl-W kills the word before and its blanks", "list users  \027\r", "list ", 5},
        {"Ctrl-W inside a word kills its start", "ab cdef\033[D\033[D\027\r", "ab ef", 3},
        {"Ctrl-W at the start does nothing", "ab\001\027\r", "ab", 0},
        {"a combining mark moves with its character", "ae\xcc\x81x\033[D\033[DY\r", "aYe\xcc\x81x", 2},
        {"right passes the mark too", "e\xcc\x81x\001\033[CY\r", "e\xcc\x81Yx", 4},
        {"F-keys are dropped", "\033OP\033[15~x\r", "x", 1},
        {"ESC [ 5 then x is dropped", "\033[5xy\r", "y", 1},
        {"backspace in the middle", "abc\033[D\177\r", "ac", 1},
        {"backspace and left at the start", "\177\033[D\r", "", 0},
        {"right at the end", "a\033[C\r", "a", 1},
        {"kill to the end", "abcd\033[D\033[D\013\r", "ab", 2},
        {"line start and end", "bc\033[5DA\033[5CZ\r", "AbcZ", 4},
        {"word left stops after a word stop", "list users(x)\033bY\r", "list users(Yx)", 12},
        {"word left to the word's start", "list users\033bY\r", "list Yusers", 6},
        {"word right onto the next word", "ab cd\033[5D\033fY\r", "ab Ycd", 4},
        {"word right from the last word to the end", "ab cd\033[5D\033f\033fY\r", "ab cdY", 6},
        {"word right at the end stays", "ab\033fY\r", "abY", 3},
        {"word right from a blank passes the next word", "ab cd ef\033[5D\033[C\033[C\033fY\r", "ab cd Yef", 7},
        {"control characters are dropped", "a\004\014\001\033b\r", "a", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        editor_on_pty t;
        t.editor.begin_line("p> ");
        EXPECT_EQ(t.type(r.keys), getline_result::line_ready);
        EXPECT_EQ(t.editor.line(), r.line);
        EXPECT_EQ(t.editor.cursor(), r.cursor);
        // No cursor position request, ever: typed-ahead keys stay keys.
        EXPECT_EQ(t.shown().find("\033[6n"), std::string::npos);
    }
}

TEST(LineEditor, RedrawWritesOnlyWhatChanged)
{
    editor_on_pty t;
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("ab\033[DX\r"), getline_result::line_ready);
    // Prompt; a character typed at the end is only written; one in the
    // middle rewrites the rest of the line and steps back; Enter leaves
    // from the end of the line.
    EXPECT_EQ(t.shown(), "p> \033[0K\033[4G"
                         "a"
                         "b"
                         "\033[1D"
                         "Xb\033[1D"
                         "\033[1C\r\n");
    EXPECT_EQ(t.editor.input_column(), 4u);

    // Keys that change nothing write nothing.
    t.fresh_line();
    EXPECT_EQ(t.type("\177\033[D\033[C\r"), getline_result::line_ready);
    EXPECT_EQ(t.shown(), "\r\n");

    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("abc\033[D\033[D\177\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "bc");
    // Backspace: back one, the rest of the line, what the old end left
    // erased, back to the cursor.
    const std::string screen = t.shown();
    EXPECT_NE(screen.find("\033[1D\033[1D\033[1Dbc\033[0J\033[2D"), std::string::npos) << screen;
}

TEST(LineEditor, EscapeThenEnterEndsTheLineAndNoControlCharacterIsRecorded)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / ".trel_history";
    {
        editor_on_pty t;
        command_history history(path);
        line_editor editor(t.input, history);
        for (const char* keys : {"ab\033\r", "c\014d\004\r", "e\033[1\r"}) {
            editor.begin_line("p> ");
            EXPECT_EQ(t.run([&] { return editor.getline(); }, keys), getline_result::line_ready) << keys;
        }
        EXPECT_EQ(history.entries(), (std::vector<std::string>{"ab", "cd", "e"}));
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab\ncd\ne\n");

    // An entry an older version wrote with control characters in it comes
    // back with '?' in their place.
    editor_on_pty t;
    std::ofstream(t.dir / ".trel_history", std::ios::binary) << "x\014y\n";
    t.history.load_history();
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("\033[A\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "x?y");
}

TEST(LineEditor, CharactersAreEditedWholeAndRecordedWhole)
{
    editor_on_pty t;
    t.editor.begin_line("p> ");
    // help Zoë東x, then back over x and 東, and é taken away whole.
    EXPECT_EQ(t.type("help Zo\xc3\xab\xe6\x9d\xb1x\033[D\033[D\177\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "help Zo\xe6\x9d\xb1x");
    EXPECT_EQ(t.history.entries(), (std::vector<std::string>{"help Zo\xe6\x9d\xb1x"}));
    // A character cut short by Enter goes in as '?'.
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("a\xe6\x9d\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "a?");
}

TEST(LineEditor, EnterRecordsTheLineAndAnEmptyLineIsNotRecorded)
{
    editor_on_pty t;
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("\r"), getline_result::line_ready);
    EXPECT_EQ(t.shown(), "p> \033[0K\033[4G\r\n");
    EXPECT_EQ(t.history.size(), 0u);
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("connect -p=secret\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "connect -p=secret"); // the run loop gets the line as typed
    ASSERT_EQ(t.history.size(), 1u);
    EXPECT_EQ(t.history[0], "connect -p=******");
}

TEST(LineEditor, HistoryBrowsing)
{
    struct row {
        std::string keys;
        std::string line;
    };
    const row rows[] = {
        {"\033[A\r", "b"},
        {"\033[A\033[A\r", "a"},
        {"\033[A\033[A\033[A\r", "a"}, // past the oldest: no change
        {"\033[A\033[A\033[B\r", "b"},
        {"\033[A\033[A\033[B\033[B\r", ""}, // past the newest: an empty line
        {"typed\033[A\r", "b"},            // what was typed is not kept
        {"\033[B\r", ""},
        {"\033[A\033[Dx\r", "xb"},         // the entry is edited like a typed line
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.keys));
        editor_on_pty t;
        t.history.make_history("a");
        t.history.make_history("b");
        t.editor.begin_line("p> ");
        EXPECT_EQ(t.type(r.keys), getline_result::line_ready);
        EXPECT_EQ(t.editor.line(), r.line);
        EXPECT_EQ(t.editor.cursor() <= t.editor.line().size(), true);
    }
    editor_on_pty empty;
    empty.fresh_line();
    EXPECT_EQ(empty.type("\033[A\033[B\r"), getline_result::line_ready);
    EXPECT_EQ(empty.editor.line(), "");
    EXPECT_EQ(empty.shown(), "\r\n");
}

TEST(LineEditor, HistoryAcrossTwoHistoriesOnOneFile)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / ".trel_history";
    {
        editor_on_pty t;
        command_history first(path);
        line_editor editor(t.input, first);
        for (const char* keys : {"one\r", "two -p=secret\r"}) {
            editor.begin_line("p> ");
            EXPECT_EQ(t.run([&] { return editor.getline(); }, keys), getline_result::line_ready);
        }
    }
    editor_on_pty t;
    command_history second(path);
    second.load_history();
    line_editor editor(t.input, second);
    editor.begin_line("p> ");
    EXPECT_EQ(t.run([&] { return editor.getline(); }, "\033[A\r"), getline_result::line_ready);
    EXPECT_EQ(editor.line(), "two -p=******");
    editor.begin_line("p> ");
    EXPECT_EQ(t.run([&] { return editor.getline(); }, "\033[A\033[A\033[A\r"), getline_result::line_ready);
    EXPECT_EQ(editor.line(), "one");
}

TEST(LineEditor, PastedTextArrivesWhole)
{
    editor_on_pty t;
    std::string pasted;
    for (int i = 0; i < 200; ++i)
        pasted += static_cast<char>('!' + (i * 7) % 90);
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type(pasted + "\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), pasted);
    EXPECT_EQ(t.editor.cursor(), 200u);

    // Two lines in one paste: the second waits for the next call.
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("first\rsecond\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "first");
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type(""), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "second");
}

TEST(LineEditor, TabWithoutCompleterReturnsAndCounts)
{
    editor_on_pty t;
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("li\t"), getline_result::completion_requested);
    EXPECT_EQ(t.editor.line(), "li");
    EXPECT_EQ(t.editor.tab_count(), 1u);
    EXPECT_EQ(t.type("\t"), getline_result::completion_requested);
    EXPECT_EQ(t.editor.tab_count(), 2u);
    EXPECT_EQ(t.type("\t"), getline_result::completion_requested);
    EXPECT_EQ(t.editor.tab_count(), 3u);
    EXPECT_EQ(t.type("\033[D\t"), getline_result::completion_requested); // another key in between
    EXPECT_EQ(t.editor.tab_count(), 1u);
    EXPECT_EQ(t.type(std::string(1, '\0')), getline_result::completion_requested);
    EXPECT_EQ(t.editor.tab_count(), 0u);
    EXPECT_EQ(t.type("\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "li"); // the same line went on through every call
    EXPECT_EQ(t.editor.tab_count(), 0u);
}

TEST(LineEditor, CompleterTextIsInsertedAtTheCursor)
{
    editor_on_pty t;
    std::vector<std::string> calls;
    std::vector<std::string> listed;
    t.editor.set_completer(
        [&](const std::string& line, std::size_t cursor, std::size_t tab_count) {
            calls.push_back(line + "|" + std::to_string(cursor) + "|" + std::to_string(tab_count));
            return completion{"sers ", {"list users", "list user"}};
        },
        [&](const std::vector<std::string>& candidates) { listed = candidates; });
    t.fresh_line();
    // Tab in the middle: the text goes in at the cursor and what followed
    // it moves right on the screen.
    EXPECT_EQ(t.type("list u)\033[D\t\t\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "list users sers )");
    EXPECT_EQ(calls, (std::vector<std::string>{"list u)|6|1", "list users )|11|2"}));
    EXPECT_EQ(listed, (std::vector<std::string>{"list users", "list user"}));
    t.shown();
    testkit::screen_model screen(80, 24);
    screen.feed(t.term.screen());
    EXPECT_EQ(screen.row(0), "p> list users sers )");
}

TEST(LineEditor, EndOfInputIsReportedApart)
{
    // The keyboard is a pipe whose writer goes away.
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    std::ostringstream out;
    shell_flags flags;
    trel::testkit::temp_dir dir;
    command_history history(dir / ".trel_history");
    key_input input(out, flags, keys[0]);
    line_editor editor(input, history);
    editor.begin_line("p> ");
    ASSERT_EQ(::write(keys[1], "half", 4), 4);
    ::close(keys[1]);
    EXPECT_EQ(editor.getline(), getline_result::input_ended);
    EXPECT_TRUE(flags.interrupt_flag.load());
    EXPECT_EQ(editor.line(), "half"); // left as it was, and not recorded
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(editor.getline(), getline_result::input_ended); // and stays ended
    ::close(keys[0]);
}

TEST(LineEditor, WakeUpReturnsAtOnceAndTheLineGoesOn)
{
    editor_on_pty t;
    t.editor.begin_line("p> ");
    auto woken = std::async(std::launch::async, [&] { return t.editor.getline(); });
    t.term.send("abc");
    ASSERT_TRUE(t.term.wait_for("abc"));
    t.poke();
    ASSERT_EQ(woken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(woken.get(), getline_result::woken);
    EXPECT_EQ(t.editor.line(), "abc");
    EXPECT_FALSE(t.flags.interrupt_flag.load()); // the reaction is the shell's
    t.drain_wake();
    EXPECT_EQ(t.type("d\r"), getline_result::line_ready);
    EXPECT_EQ(t.editor.line(), "abcd");

    // `done` set by the handler before the byte: the editor sees a quit.
    t.editor.begin_line("p> ");
    auto quitting = std::async(std::launch::async, [&] { return t.editor.getline(); });
    t.term.send("x");
    ASSERT_TRUE(t.term.wait_for("x"));
    t.flags.done.store(true);
    t.poke();
    ASSERT_EQ(quitting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(quitting.get(), getline_result::quit_seen);
    EXPECT_EQ(t.history.entries(), (std::vector<std::string>{"abcd"})); // the cut line is not recorded
}

TEST(LineEditor, DoneBeforeAKeyEndsTheLine)
{
    editor_on_pty t;
    t.editor.begin_line("p> ");
    EXPECT_EQ(t.type("ab\t"), getline_result::completion_requested);
    t.flags.done.store(true);
    // Ended on the last byte read, a Tab: completion, nothing recorded.
    EXPECT_EQ(t.editor.getline(), getline_result::completion_requested);
    EXPECT_EQ(t.history.size(), 0u);
}

extern "C" void ignore_signal(int) {}

TEST(LineEditor, SignalWithoutWakeUpPipeEndsTheReadAsAnInterrupt)
{
    struct sigaction action {}, old {};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    editor_on_pty t;
    t.input.wake_fd(-1);
    t.editor.begin_line("p> ");
    std::promise<pthread_t> id;
    auto ended = std::async(std::launch::async, [&] {
        id.set_value(::pthread_self());
        return t.editor.getline();
    });
    const pthread_t reader = id.get_future().get();
    t.term.send("ab");
    ASSERT_TRUE(t.term.wait_for("ab"));
    // The signal may come before the wait begins: send it until the read ends.
    std::future_status status = std::future_status::timeout;
    for (int i = 0; i < 200 && status != std::future_status::ready; ++i) {
        ::pthread_kill(reader, SIGUSR1);
        status = ended.wait_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(ended.get(), getline_result::line_ready);
    EXPECT_TRUE(t.flags.interrupt_flag.load());
    EXPECT_EQ(t.editor.line(), "ab");
    EXPECT_EQ(t.history.size(), 0u);
    ::sigaction(SIGUSR1, &old, nullptr);
}

} // namespace
