// The line editor on a small window, read back through a model of the
// terminal's screen: lines of one, two and three rows typed, edited in the
// middle, shortened, recalled and cut, characters of every width, and a
// listing below the line; after each, the screen shows the prompt and the
// line and nothing else, with the cursor where the line's cursor is.
#include "editor_fixture.h"
#include "screen_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace line_wrap_test {

using namespace orvane_admin;
using testkit::editor_on_pty;
using testkit::screen_model;

// The prompt takes three of the twenty columns, so the first row holds 17 characters of the line.
// Many of the lengths below follow from that: 17 fills one row exactly and 37 fills two.
constexpr unsigned short columns = 20;
// wrapped() pads to this height, so a test on a window of another height has to resize its result.
constexpr unsigned short rows = 8;
// ASCII, so its size in bytes is also its width in columns. The cursor sums below, prompt.size()
// plus the line's cursor, depend on that.
const std::string prompt = "p> ";
const std::string left = "\033[D";
const std::string right = "\033[C";

// n letters, a to z over and over: every position tells where it is.
std::string letters(std::size_t n)
{
    std::string text;
    // The period of 26 does not divide evenly into rows of 20, so neighbouring rows differ and a
    // row drawn in the wrong place shows up. The pattern comes round again after 260 letters,
    // which is 13 rows.
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

std::string times(const std::string& key, int n)
{
    std::string keys;
    for (int i = 0; i < n; ++i)
        keys += key;
    return keys;
}

// The rows an ASCII text fills on a window `columns` wide, then blank rows
// down to the window's height (blanks at the end of a row are not shown).
std::vector<std::string> wrapped(const std::string& text)
{
    std::vector<std::string> shown;
    // Steps by bytes, so a multibyte character would be counted too wide; the tests with such
    // characters write their rows out by hand. A text of exactly 40 gives two rows, with no third
    // for a cursor that has moved on past them.
    for (std::size_t at = 0; at < text.size(); at += columns) {
        std::string row = text.substr(at, columns);
        // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // row is erased instead of the call failing.
        row.erase(row.find_last_not_of(' ') + 1);
        shown.push_back(row);
    }
    // Pads with empty rows, so that anything left over from a longer line makes the comparison
    // fail. It would also cut a text of more than eight rows, so taller lines go through viewed()
    // instead.
    shown.resize(rows);
    return shown;
}

// What the screen shows now.
screen_model seen(editor_on_pty& t)
{
    t.shown();
    // A new model is fed the terminal's output from the start, so the result shows what the whole
    // run of writes adds up to, not just the last redraw.
    screen_model screen(columns, rows);
    screen.feed(t.term.screen());
    return screen;
}

// A sequence the model does not know would make its picture unreliable, and a position request
// would bring an answer in among the typed keys. Tests where the text has to scroll, such as
// ending a tall line, check unknown() by itself instead.
void expect_clean(const screen_model& screen)
{
    EXPECT_TRUE(screen.unknown().empty()) << testing::PrintToString(screen.unknown());
    EXPECT_EQ(screen.position_requests(), 0u);
    EXPECT_EQ(screen.scrolled(), 0u);
}

TEST(LineWrap, LinesOfOneTwoAndThreeRowsShowAsTheyAre)
{
    // History entries are given oldest first, so one Up recalls the last of them. The screen is
    // not listed, because for ASCII it can be worked out from the line and the cursor.
    struct row {
        const char* what;
        std::vector<std::string> history;
        std::string keys;
        std::string line;
        std::size_t cursor;
    };
    const std::string l35 = letters(35);
    const std::string l40 = letters(40);
    const std::string l41 = letters(41);
    const std::string l50 = letters(50);
    // 44 characters, so 47 columns with the prompt. From the end, one word left goes to 42, the
    // start of "cc", and the next to 21, the start of the b's, which is row 1, column 4. The X
    // typed there leaves the cursor at 22.
    const std::string words = std::string(20, 'a') + " " + std::string(20, 'b') + " cc";
    // Several cases end on a row boundary. With 17 letters the cursor is expected at column 0 of
    // row 1, not after the last column of row 0. In the insert case 35 letters and 20 moves left
    // give 15, and two characters more give 17, the same boundary. Backspace at the start of a row
    // has to go back over it, from row 1, column 0 to row 0, column 19.
    const row cases[] = {
        {"one row", {}, letters(10), letters(10), 10},
        {"the first row exactly full", {}, letters(17), letters(17), 17},
        {"two rows", {}, letters(30), letters(30), 30},
        {"three rows", {}, l50, l50, 50},
        {"two rows exactly full", {}, letters(37), letters(37), 37},
        {"insert in the middle pushes across rows", {}, l35 + times(left, 20) + "XY",
         l35.substr(0, 15) + "XY" + l35.substr(15), 17},
        {"backspace in the middle pulls back across rows", {}, l40 + times(left, 30) + times("\x7f", 4),
         l40.substr(0, 6) + l40.substr(10), 6},
        {"backspace at the start of a row", {}, letters(17) + "\x7f", letters(16), 16},
        {"left and right across rows", {}, letters(30) + times(left, 15) + times(right, 3), letters(30), 18},
        {"line start, then a character", {}, letters(45) + "\033[5DZ", "Z" + letters(45), 1},
        {"line end from the first row", {}, letters(45) + "\033[5D\033[5C", letters(45), 45},
        {"kill to the end from the first row", {}, l50 + "\033[5D" + times(right, 5) + "\x0b", letters(5), 5},
        {"word moves across rows", {}, words + "\033b\033bX", std::string(20, 'a') + " X" + std::string(20, 'b') + " cc",
         22},
        {"a long entry, then a short one", {l50, "short"}, "\033[A\033[A\033[B", "short", 5},
        {"a recalled long line edited in place", {l41}, "\033[A" + times(left, 5) + "ZZ",
         l41.substr(0, 36) + "ZZ" + l41.substr(36), 38},
        {"the newest entry left for an empty line", {l50}, "\033[A\033[B", "", 0},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        editor_on_pty t(columns, rows);
        for (const std::string& entry : c.history)
            t.history.make_history(entry);
        t.editor.begin_line(prompt);
        // Tab (no completer) ends the call without touching the screen.
        EXPECT_EQ(t.type(c.keys + "\t"), getline_result::completion_requested);
        EXPECT_EQ(t.editor.line(), c.line);
        EXPECT_EQ(t.editor.cursor(), c.cursor);
        const screen_model screen = seen(t);
        EXPECT_EQ(screen.rows(), wrapped(prompt + c.line));
        // Counts columns from the start of the prompt: a cursor of 37 gives 40, which is row 2,
        // column 0.
        const std::size_t at = prompt.size() + c.cursor;
        EXPECT_EQ(screen.cursor_row(), at / columns);
        EXPECT_EQ(screen.cursor_column(), at % columns);
        expect_clean(screen);
    }
}

// Here bytes and columns differ, so the rows and the cursor's place are given by hand instead of
// being worked out from the line's length.
TEST(LineWrap, CharactersTakeTheirWidthAndGoWhole)
{
    struct row {
        const char* what;
        std::string keys;
        std::string line;
        std::vector<std::string> screen;
        std::size_t cursor_row, cursor_column;
    };
    // Ends at column 14: three for the prompt, seven for "help Zo", one for ë, two for 東 and one
    // for x, although the string is longer than that in bytes.
    const std::string zoe = "help Zo\xc3\xab\xe6\x9d\xb1x"; // help Zoë東x
    const std::string wide = "\xe6\x9d\xb1";                 // 東, two columns
    // With the prompt this fills 19 columns and leaves one free, too few for a wide character,
    // which then starts row 1. With one letter removed 18 are filled, and the character fits in
    // the last two.
    const std::string sixteen(16, 'a');
    // A combining mark adds no column, so e, mark and x end at column 5. In the invalid bytes case
    // \xc3 is followed by "(", which cannot continue it, so a '?' goes in and the "(" is kept.
    // That literal is in two pieces because the b after \xff would otherwise be read as a further
    // hex digit.
    const row cases[] = {
        {"one, two and three byte characters", zoe, zoe, {"p> " + zoe}, 0, 14},
        {"backspace takes a whole character", "Zo\xc3\xa9\x7f", "Zo", {"p> Zo"}, 0, 5},
        {"left passes a wide character whole", "a" + wide + "b" + left + left + "X", "aX" + wide + "b",
         {"p> aX" + wide + "b"}, 0, 5},
        {"a wide character that does not fit goes to the next row", sixteen + wide, sixteen + wide,
         {"p> " + sixteen, wide}, 1, 2},
        {"and comes back when room is made", sixteen + wide + "\033[5D" + right + "\x7f",
         sixteen.substr(1) + wide, {"p> " + sixteen.substr(1) + wide}, 0, 3},
        {"a combining mark sits on its character", "e\xcc\x81x", "e\xcc\x81x", {"p> e\xcc\x81x"}, 0, 5},
        {"backspace takes the mark alone", "e\xcc\x81\x7f", "e", {"p> e"}, 0, 4},
        {"invalid bytes go in as ?", "a\xff" "b\xc3(", "a?b?(", {"p> a?b?("}, 0, 8},
        {"a character cut off by a key goes in as ?", "a\xe6\x9d" + left, "a?", {"p> a?"}, 0, 4},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        editor_on_pty t(columns, rows);
        t.editor.begin_line(prompt);
        EXPECT_EQ(t.type(c.keys + "\t"), getline_result::completion_requested);
        EXPECT_EQ(t.editor.line(), c.line);
        const screen_model screen = seen(t);
        std::vector<std::string> expected = c.screen;
        // The cases list just the rows with text; the blank ones added here check that nothing
        // else is on the window.
        expected.resize(rows);
        EXPECT_EQ(screen.rows(), expected);
        EXPECT_EQ(screen.cursor_row(), c.cursor_row);
        EXPECT_EQ(screen.cursor_column(), c.cursor_column);
        expect_clean(screen);
    }
}

// Enter has to go down from the line's last row, not from the cursor's, or the output that follows
// would overwrite the rest of the line.
TEST(LineWrap, EnterLeavesTheWholeLineAboveWhateverFollows)
{
    struct row {
        const char* what;
        std::string keys;
        std::size_t next_row; // where output after the line begins
    };
    // 50 letters fill 53 columns, rows 0 to 2, so output goes on at row 3 although the cursor was
    // on row 0. 37 letters fill 40 columns, and output goes on at row 2 with no blank row in
    // between.
    const row cases[] = {
        {"cursor on the first of three rows", letters(50) + "\033[5D\r", 3},
        {"a line that fills its rows exactly", letters(37) + "\r", 2},
        {"an empty line", "\r", 1},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        editor_on_pty t(columns, rows);
        t.editor.begin_line(prompt);
        EXPECT_EQ(t.type(c.keys), getline_result::line_ready);
        const screen_model screen = seen(t);
        EXPECT_EQ(screen.rows(), wrapped(prompt + t.editor.line()));
        EXPECT_EQ(screen.cursor_row(), c.next_row);
        EXPECT_EQ(screen.cursor_column(), 0u);
        expect_clean(screen);
    }
}

TEST(LineWrap, AListingBelowALineComesBackToTheCursorAndGoesWithTheNextChange)
{
    // Twelve rows leave room for the three of the line and the two of the listing, so nothing has
    // to scroll or be hidden.
    editor_on_pty t(columns, 12);
    int tabs = 0;
    // The completion is empty, so Tab leaves the line unchanged and the listing is all it adds to
    // the screen.
    t.editor.set_completer([&](const std::string&, std::size_t, std::size_t) { return completion{}; },
                           [&](const std::vector<std::string>&) {
                               // The text starts with a newline to get off the line's last row,
                               // and the callback returns the number of rows it wrote, here two.
                               t.editor.show_below([](std::ostream& out) {
                                   out << "\nfirst\nsecond";
                                   return std::size_t{2};
                               });
                               // Ends the call once the listing is shown.
                               if (++tabs == 2)
                                   t.flags.done.store(true);
                           });
    t.editor.begin_line(prompt);
    const std::string line = letters(50);
    // A listing, then a second one in its place, with the cursor on the
    // first of the line's three rows.
    EXPECT_EQ(t.type(line + "\t\033[5D" + times(right, 3) + "\t"), getline_result::completion_requested);
    // Still set from the second Tab, the flag would end the next read before it got to the Z.
    t.flags.done.store(false);
    t.shown();
    screen_model screen(columns, 12);
    screen.feed(t.term.screen());
    // 53 columns take rows 0 to 2, so the listing belongs on rows 3 and 4. One copy of it is
    // expected: the second listing has to replace the first, not go below it.
    std::vector<std::string> expected = wrapped(prompt + line);
    expected.resize(12);
    expected[3] = "first";
    expected[4] = "second";
    EXPECT_EQ(screen.rows(), expected);
    EXPECT_EQ(screen.cursor_row(), 0u);
    EXPECT_EQ(screen.cursor_column(), 6u);

    // A character typed: the line is drawn again and the listing is gone.
    t.editor.set_completer({}, {});
    // The completer has been taken away, so this Tab ends the call by itself and brings up no new
    // listing. Z goes in at 3, which puts the cursor at 4 and so at column 7.
    EXPECT_EQ(t.type("Z\t"), getline_result::completion_requested);
    t.shown();
    screen_model after(columns, 12);
    after.feed(t.term.screen());
    expected = wrapped(prompt + line.substr(0, 3) + "Z" + line.substr(3));
    expected.resize(12);
    EXPECT_EQ(after.rows(), expected);
    EXPECT_EQ(after.cursor_row(), 0u);
    EXPECT_EQ(after.cursor_column(), 7u);
    EXPECT_TRUE(after.unknown().empty());
}

TEST(LineWrap, AWindowMadeNarrowerGetsThePromptAndTheLineAnew)
{
    // At 40 columns the prompt and 30 letters fit on one row of 33. At 20 columns, with the Z,
    // they are 34 and need two, with the cursor at row 1, column 14.
    editor_on_pty t(40, rows);
    t.editor.begin_line(prompt);
    EXPECT_EQ(t.type(letters(30) + "\t"), getline_result::completion_requested);
    t.term.resize(columns, rows);
    EXPECT_EQ(t.type("Z\t"), getline_result::completion_requested);
    t.shown();
    // Below what the wide window showed, the line on the narrow one.
    screen_model screen(columns, rows);
    const std::string all = t.term.screen();
    // Bytes written for a 40 column window would wrap differently on a model of 20, so the model
    // gets the output from the last prompt on. The letters contain no '>', so a match can only be
    // a prompt.
    const std::size_t anew = all.rfind(prompt);
    ASSERT_NE(anew, std::string::npos);
    screen.feed(all.substr(anew));
    EXPECT_EQ(screen.rows(), wrapped(prompt + letters(30) + "Z"));
    EXPECT_EQ(screen.cursor_row(), 1u);
    EXPECT_EQ(screen.cursor_column(), 14u);
}

// Every row an ASCII text fills on a window `columns` wide, however many.
std::vector<std::string> all_rows(const std::string& text)
{
    // Unlike wrapped(), this neither trims nor pads, so the size of the result is the number of
    // rows the text fills: 16 for 303 characters.
    std::vector<std::string> shown;
    for (std::size_t at = 0; at < text.size(); at += columns)
        shown.push_back(text.substr(at, columns));
    return shown;
}

// A line taller than the window: the prompt's row stays at the top, the
// rows from `top` on below it, the cursor's among them.
std::vector<std::string> viewed(const std::string& text, std::size_t top, std::size_t window_rows = rows)
{
    const std::vector<std::string> all = all_rows(text);
    // Needs a text that is not empty; the prompt in front of the line sees to that.
    std::vector<std::string> shown{all[0]};
    // The prompt's row takes one row of the window and window_rows - 1 are left. For 16 rows of
    // text, a window of 8 and a top of 9, that is row 0 and then rows 9 to 15. A top nearer the
    // end runs out of text early, and the rest is padded with blank rows.
    for (std::size_t r = top; r < top + window_rows - 1 && r < all.size(); ++r)
        shown.push_back(all[r]);
    shown.resize(window_rows);
    return shown;
}

TEST(LineWrap, ALineTallerThanTheWindowKeepsThePromptAndTheCursorsRowInView)
{
    struct row {
        const char* what;
        std::vector<std::string> history;
        std::string keys;
        std::string line;
        std::size_t cursor;
        std::size_t top; // the first row shown below the prompt's; 0: the line fits
    };
    const std::string tall = letters(300);           // 16 rows with the prompt
    const std::string other = std::string(200, 'x'); // 11 rows
    // The view moves no further than the cursor requires. From the end, rows 9 to 15 are shown;
    // 124 moves left give cursor 176, column count 179, which is row 8, so the top goes from 9 to
    // 8. From the start, rows 1 to 7 are shown; 160 moves right give 163, again row 8, so the top
    // goes from 1 to 2.
    const row cases[] = {
        {"recalled: the rows up to its end", {tall}, "\033[A", tall, 300, 9},
        {"to the line's start: its first rows", {tall}, "\033[A\033[5D", tall, 0, 1},
        {"and back to its end", {tall}, "\033[A\033[5D\033[5C", tall, 300, 9},
        {"left past the view's top: one row more", {tall}, "\033[A" + times(left, 124), tall, 176, 8},
        {"right past the view's bottom: one row more", {tall}, "\033[A\033[5D" + times(right, 160), tall, 160, 2},
        {"down to an empty line", {tall}, "\033[A\033[B", "", 0, 0},
        {"down to a short entry", {tall, "short"}, "\033[A\033[A\033[B", "short", 5, 0},
        {"up to another tall entry", {other, tall}, "\033[A\033[A", other, 200, 4},
        {"typed at its start", {tall}, "\033[A\033[5DXY", "XY" + tall, 2, 1},
        {"shortened at its end", {tall}, "\033[A" + times("\x7f", 25), tall.substr(0, 275), 275, 7},
        {"cut from its start", {tall}, "\033[A\033[5D\x0b", "", 0, 0},
        {"cut to a line that fits", {tall}, "\033[A\033[5D" + times(right, 100) + "\x0b", tall.substr(0, 100), 100, 0},
        {"typed in", {}, letters(200), letters(200), 200, 4},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        editor_on_pty t(columns, rows);
        for (const std::string& entry : c.history)
            t.history.make_history(entry);
        t.editor.begin_line(prompt);
        EXPECT_EQ(t.type(c.keys + "\t"), getline_result::completion_requested);
        EXPECT_EQ(t.editor.line(), c.line);
        EXPECT_EQ(t.editor.cursor(), c.cursor);
        const screen_model screen = seen(t);
        const std::size_t at = prompt.size() + c.cursor;
        if (c.top == 0) {
            EXPECT_EQ(screen.rows(), wrapped(prompt + c.line));
            EXPECT_EQ(screen.cursor_row(), at / columns);
        } else {
            EXPECT_EQ(screen.rows(), viewed(prompt + c.line, c.top));
            // The prompt's row is shown whatever the top is, so a cursor on row 0 stays there.
            // Otherwise the top row of the view is window row 1: text row 15 with a top of 9 is
            // window row 7.
            EXPECT_EQ(screen.cursor_row(), at / columns == 0 ? 0 : at / columns - c.top + 1);
        }
        EXPECT_EQ(screen.cursor_column(), at % columns);
        expect_clean(screen);
    }
}

TEST(LineWrap, ATallLineEndedIsWrittenOutWholeAboveWhatFollows)
{
    const std::string tall = letters(300);
    // Once with the cursor at the line's end and once at 40, near its start, where the last rows
    // are out of view when Enter comes.
    for (const std::string& keys : {std::string("\033[A\r"), std::string("\033[A\033[5D" + times(right, 40) + "\r")}) {
        SCOPED_TRACE(keys);
        editor_on_pty t(columns, rows);
        t.history.make_history(tall);
        t.editor.begin_line(prompt);
        EXPECT_EQ(t.type(keys), getline_result::line_ready);
        t.shown();
        // On the window: the line's last rows, and the cursor on a row of its own.
        screen_model window(columns, rows);
        window.feed(t.term.screen());
        const std::vector<std::string> all = all_rows(prompt + tall);
        // The line has 16 rows. The window keeps the last seven, 9 to 15, and its eighth row is
        // the blank one the cursor ends on. The first rows are expected to scroll off here, so
        // expect_clean() is not used.
        std::vector<std::string> tail(all.end() - (rows - 1), all.end());
        tail.resize(rows);
        EXPECT_EQ(window.rows(), tail);
        EXPECT_EQ(window.cursor_row(), rows - 1u);
        EXPECT_EQ(window.cursor_column(), 0u);
        EXPECT_TRUE(window.unknown().empty());
        // Scrolled back to, every row of it in order.
        screen_model scrollback(columns, 20);
        // The same output on a model of 20 rows has room for the 16 rows of the line, so a row
        // missing, doubled or out of order would show. The cursor ends on row 16, just below them.
        scrollback.feed(t.term.screen());
        std::vector<std::string> whole = all;
        whole.resize(20);
        EXPECT_EQ(scrollback.rows(), whole);
        EXPECT_EQ(scrollback.cursor_row(), all.size());
    }
}

TEST(LineWrap, AListingBelowATallLineLeavesTheLineItsRowsAndGoesWithTheNextKey)
{
    editor_on_pty t(columns, rows);
    const std::string tall = letters(300);
    t.history.make_history(tall);
    t.editor.set_completer([&](const std::string&, std::size_t, std::size_t) { return completion{}; },
                           [&](const std::vector<std::string>&) {
                               // With the 4 passed here the line is left four of the window's
                               // eight rows, and the listing starts on the fifth.
                               t.editor.show_below(
                                   [](std::ostream& out) {
                                       out << "\nfirst\nsecond";
                                       return std::size_t{2};
                                   },
                                   4);
                               // Set while the Tab is being handled, so the read ends with that
                               // Tab as its last byte and the listing still on the screen.
                               t.flags.done.store(true);
                           });
    t.editor.begin_line(prompt);
    EXPECT_EQ(t.type("\033[A\t"), getline_result::completion_requested);
    t.flags.done.store(false);
    screen_model listed = seen(t);
    // Four rows for the line are the prompt's and rows 13 to 15, which the resize to 4 cuts out of
    // the view. The cursor at 303 is on text row 15, so on window row 15 - 13 + 1 = 3, at column
    // 3.
    std::vector<std::string> expected = viewed(prompt + tall, 13);
    expected.resize(4);
    expected.push_back("first");
    expected.push_back("second");
    expected.resize(rows);
    EXPECT_EQ(listed.rows(), expected);
    EXPECT_EQ(listed.cursor_row(), 3u);
    EXPECT_EQ(listed.cursor_column(), 3u);
    expect_clean(listed);

    // A key: the listing goes and the line has the window again.
    t.editor.set_completer({}, {});
    EXPECT_EQ(t.type("Z\t"), getline_result::completion_requested);
    const screen_model after = seen(t);
    // With the listing gone the view goes back from a top of 13 to 9, seven rows below the
    // prompt's.
    EXPECT_EQ(after.rows(), viewed(prompt + tall + "Z", 9));
    EXPECT_EQ(after.cursor_row(), 7u);
    EXPECT_EQ(after.cursor_column(), 4u);
    expect_clean(after);
}

TEST(LineWrap, AWindowMadeLowerGetsATallLineAnewInAViewThatFits)
{
    editor_on_pty t(columns, rows);
    const std::string tall = letters(300);
    t.history.make_history(tall);
    t.editor.begin_line(prompt);
    EXPECT_EQ(t.type("\033[A\t"), getline_result::completion_requested);
    // Five rows hold the prompt's and four more, so the view has to shrink to rows 12 to 15, with
    // the cursor on window row 4.
    t.term.resize(columns, 5);
    EXPECT_EQ(t.type("Z\t"), getline_result::completion_requested);
    t.shown();
    // Below what the higher window showed, the line on the lower one.
    const std::string all = t.term.screen();
    const std::size_t anew = all.rfind(prompt);
    ASSERT_NE(anew, std::string::npos);
    // If the prompt had been written just once, rfind would find that first one and the model
    // would be fed output meant for the higher window.
    ASSERT_NE(anew, all.find(prompt));
    screen_model screen(columns, 5);
    screen.feed(all.substr(anew));
    EXPECT_EQ(screen.rows(), viewed(prompt + tall + "Z", 12, 5));
    EXPECT_EQ(screen.cursor_row(), 4u);
    EXPECT_EQ(screen.cursor_column(), 4u);
    EXPECT_EQ(screen.scrolled(), 0u);
}

// Edits drawn at random from a fixed seed on windows of two to eight rows:
// whatever happened before, the screen shows the prompt's row, then rows of
// the line in order, the cursor's among them, and nothing ever scrolls.
TEST(LineWrap, RandomEditsOnLowWindowsKeepThePromptAndTheCursorInView)
{
    const std::vector<std::string> keys{"a",       "b",    "c",    "d",      left,     right,   "\033[5D",
                                        "\033[5C", "\x7f", "\x0b", "\033[A", "\033[B", "\033b", "\033f"};
    std::uint32_t seed = 20261216;
    // Unsigned 32 bit arithmetic wraps the same way everywhere, so each run draws the same edits.
    // The low eight bits are dropped because in a generator of this kind they repeat after short
    // periods. The result is from 0 to n - 1. The state runs on through the rounds, so a change to
    // one draw changes those after it.
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Two rows is the tightest case: the prompt's row and a single row of the line, which has to
    // be the cursor's.
    for (unsigned short window_rows = 2; window_rows <= rows; window_rows += 2) {
        for (int round = 0; round < 4; ++round) {
            editor_on_pty t(columns, window_rows);
            // Lengths are 40 to 239, 5 to 34 and 100 to 399 letters, so moving through the history
            // goes between short lines and ones taller than the window.
            t.history.make_history(letters(40 + next(200)));
            t.history.make_history(letters(5 + next(30)));
            t.history.make_history(letters(100 + next(300)));
            std::string typed;
            for (int k = 0; k < 60; ++k) {
                // Runs of letters make lines long enough to outgrow the window.
                const std::string& key = keys[next(static_cast<std::uint32_t>(keys.size()))];
                // A letter is typed 1 to 30 times over; the other keys go in once. Backspace is a
                // single byte too, so the range test is what keeps it from being repeated.
                typed += key.size() == 1 && key[0] >= 'a' && key[0] <= 'z' ? std::string(1 + next(30), key[0]) : key;
            }
            SCOPED_TRACE(testing::PrintToString(typed) + " on " + std::to_string(window_rows) + " rows");
            t.editor.begin_line(prompt);
            ASSERT_EQ(t.type(typed + "\t"), getline_result::completion_requested);
            t.shown();
            screen_model screen(columns, window_rows);
            screen.feed(t.term.screen());
            const std::string text = prompt + t.editor.line();
            std::vector<std::string> all = all_rows(text);
            // Counts the row a cursor at the end would stand on: 40 characters give 3, where
            // all_rows() gives 2. The resize then adds that row as an empty one.
            const std::size_t total = text.size() / columns + 1;
            all.resize(total);
            // The model leaves out blanks at the end of a row, and with an empty line the prompt
            // itself ends in one.
            for (std::string& r : all)
                r.erase(r.find_last_not_of(' ') + 1);
            const std::size_t cursor_row = (prompt.size() + t.editor.cursor()) / columns;
            const std::vector<std::string> shown = screen.rows();
            if (total <= window_rows) {
                all.resize(window_rows);
                EXPECT_EQ(shown, all);
                EXPECT_EQ(screen.cursor_row(), cursor_row);
            } else {
                EXPECT_EQ(shown[0], all[0]);
                // Some run of the line's rows below it, the cursor's row among them.
                bool found = false;
                // The last top tried has the view end on the text's last row, which keeps the
                // comparison inside `all`. Equal rows are not enough for a match, because
                // letters() repeats and the same rows can occur at two tops, so the cursor's row
                // is tested with them and the search goes on if it does not agree.
                for (std::size_t top = 1; !found && top + window_rows - 1 <= total; ++top)
                    found =
                        std::equal(shown.begin() + 1, shown.end(), all.begin() + static_cast<std::ptrdiff_t>(top)) &&
                        (cursor_row == 0 ? screen.cursor_row() == 0
                                         : cursor_row >= top && screen.cursor_row() == cursor_row - top + 1);
                EXPECT_TRUE(found) << testing::PrintToString(shown) << " cursor row " << screen.cursor_row();
            }
            // The view moves by whole rows, so the column is the same whether the line fits or
            // not.
            EXPECT_EQ(screen.cursor_column(), (prompt.size() + t.editor.cursor()) % columns);
            expect_clean(screen);
        }
    }
}

} // namespace line_wrap_test
