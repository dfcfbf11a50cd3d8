// Tables of the pure pieces: the escape bytes the terminal interface writes,
// the cursor position reply parser, and the key recognition.
#include "shell/terminal/cursor_reply.h"
#include "shell/terminal/key_sequences.h"
#include "shell/terminal/shell_interface_macosx.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using namespace orvane_admin;

TEST(TerminalEscapes, EachOperationWritesItsSequenceAndNothingElse)
{
    struct row {
        const char* name;
        void (*call)(shell_interface&);
        std::string bytes;
    };
    const row rows[] = {
        {"clr_endl", [](shell_interface& t) { t.clr_endl(); }, "\033[0K"},
        {"move_up", [](shell_interface& t) { t.move_up(); }, "\033[1A"},
        {"move_to_col 7", [](shell_interface& t) { t.move_to_col(7); }, "\033[7G"},
        {"move_to_col 120", [](shell_interface& t) { t.move_to_col(120); }, "\033[120G"},
    };
    for (const auto& r : rows) {
        std::ostringstream out;
        shell_interface_macosx terminal(out);
        r.call(terminal);
        EXPECT_EQ(out.str(), r.bytes) << r.name;
    }
}

// Joins texts (with a stream: g++ 12 at -O1 warns falsely about string
// concatenation in an array's initialiser).
std::string joined(std::initializer_list<std::string> parts)
{
    std::ostringstream text;
    for (const auto& part : parts)
        text << part;
    return text.str();
}

TEST(CursorReply, ParsesRepliesAndRefusesWhatIsNoReply)
{
    const std::string long_digits(40, '9');
    const std::string past_bound = joined({"\033[", long_digits, ";", long_digits, "R"});
    const std::string huge_row = joined({"\033[", std::string(20, '9'), ";3R"});
    const std::string filled_31 = joined({std::string(31, 'a'), "R"});
    const std::string filled_32 = joined({std::string(32, 'a'), "R"});
    struct row {
        std::string bytes;
        int column, row;
    };
    const row rows[] = {
        {"\033[12;40R", 40, 12},
        {"\033[1;1R", 1, 1},
        {"\033[5R", 5, 0},          // no ';': the number is the column
        {"\033[;R", 0, 0},          // numbers without digits give 0
        {"\033[12;40", 0, 0},       // never ended
        {"", 0, 0},
        {"\033[x2;4yR", 4, 0},      // a number text that starts with no digit gives 0
        {"\033[12;40Rjunk", 40, 12}, // bytes after the reply are not taken
        {past_bound, 0, 0},        // past the byte bound
        {huge_row, 3, 1'000'000},  // a huge number stops at the bound
        {filled_31, 0, 0},         // the 32nd byte still counts
        {filled_32, 0, 0},
    };
    for (const auto& r : rows) {
        const auto [column, row_read] = cursor_reply::parse(r.bytes);
        EXPECT_EQ(column, r.column) << testing::PrintToString(r.bytes);
        EXPECT_EQ(row_read, r.row) << testing::PrintToString(r.bytes);
    }
    // The 32nd byte ends the reply when it is the 'R'.
    cursor_reply reply;
    for (int i = 0; i < 30; ++i)
        reply.feed('7');
    reply.feed(';');
    EXPECT_TRUE(reply.feed('R'));
    EXPECT_TRUE(reply.complete());
}

// Feeds bytes to the matcher and writes what it recognised: keys by action
// number in braces, ordinary characters as themselves, dropped sequences as
// {-}.
std::string recognise(const std::string& bytes)
{
    key_matcher matcher;
    std::string seen;
    for (char c : bytes) {
        switch (matcher.feed(static_cast<unsigned char>(c))) {
        case key_matcher::outcome::need_more:
            break;
        case key_matcher::outcome::ordinary:
            seen += static_cast<char>(matcher.character());
            break;
        case key_matcher::outcome::key:
            seen += "{" + std::to_string(static_cast<int>(matcher.action())) + "}";
            break;
        case key_matcher::outcome::dropped:
            EXPECT_EQ(matcher.action(), key_action::insert_char);
            seen += "{-}";
            break;
        }
    }
    if (matcher.pending())
        seen += "{pending}";
    return seen;
}

TEST(KeyTable, RecognisesEveryKeyAndDropsWhatItLacks)
{
    struct row {
        std::string bytes;
        std::string seen;
    };
    const row rows[] = {
        {"\033[D", "{1}"},
        {"\033[C", "{2}"},
        {"\033[A", "{3}"},
        {"\033[B", "{4}"},
        {"\033b", "{5}"},
        {"\033f", "{6}"},
        {"\033[5D", "{7}"},
        {"\033[5C", "{8}"},
        {std::string("\t"), "{11}"},
        {std::string("\n"), "{12}"},
        {std::string("\r"), "{13}"},
        {std::string(1, '\0'), "{14}"},
        {std::string("\x7f"), "{15}"},
        {std::string("\x0b"), "{16}"},
        {"ab\033[DX", "ab{1}X"},
        // Home and End in the forms terminals send, Delete, and the control
        // keys readline users know.
        {"\033[1~\033[4~\033[H\033[F\033OH\033OF\033[7~\033[8~", "{7}{8}{7}{8}{7}{8}{7}{8}"},
        {"\033[3~", "{20}"},
        {"\x01\x05\x08\x15\x17\x04", "{7}{8}{15}{17}{18}{19}"},
        // Keys the table lacks go whole: Alt and a letter, F5 and F1, a
        // sequence with an unknown end.
        {"\033x", "{-}"},
        {"\033[2~", "{-}"},
        {"\033[15~\033OP", "{-}{-}"},
        {"\033[5x", "{-}"},
        {"\033[1;5D", "{-}"},
        {"\033[5", "{pending}"}, // waits for the rest
        // A control character ends a sequence begun and counts itself: Enter
        // right after ESC, or inside a sequence, is Enter.
        {"\033\r", "{13}"},
        {"\033[1\r", "{13}"},
        {"\033O\t", "{11}"},
        {"\033\033[A", "{3}"}, // a second ESC begins anew
        {"\x0c\x1c\x02", "{-}{-}{-}"}, // Ctrl-L and the like
        // The bytes of a UTF-8 character are ordinary, after ESC too.
        {"\xc3\xa9", "\xc3\xa9"},
        {"\033\xe6\x9d\xb1", "\xe6\x9d\xb1"},
        // A sequence cannot grow without end: at its longest it is dropped
        // where it stands.
        {"\033[" + std::string(13, '1') + "~", "{-}"},
        {"\033[" + std::string(14, '1') + "2", "{-}2"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(recognise(r.bytes), r.seen) << testing::PrintToString(r.bytes);
}

TEST(KeyTable, HoldsDistinctSequencesWithTheirNumbers)
{
    std::set<int> actions;
    std::set<std::vector<int>> sequences;
    for (const auto& entry : key_sequences) {
        actions.insert(static_cast<int>(entry.action));
        sequences.insert(entry.bytes);
    }
    EXPECT_EQ(key_sequences.size(), 29u);
    EXPECT_EQ(actions, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(sequences.size(), key_sequences.size());
}

} // namespace
