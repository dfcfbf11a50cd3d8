// Text as the terminal shows it: UTF-8 characters decoded or refused, their
// widths, the printable form of any bytes, and typed bytes put together
// into characters.
#include "shell/terminal/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace utf8_text_test {

using namespace orvane_admin;

TEST(Utf8Text, DecodesCharactersAndRefusesWhatIsNone)
{
    struct row {
        std::string bytes;
        std::size_t length;
        char32_t code;
    };
    const row rows[] = {
        {"a", 1, U'a'},
        {"\xc3\xa9!", 2, U'\u00e9'},
        {"\xe6\x9d\xb1", 3, U'\u6771'},
        {"\xf0\x9f\x98\x80", 4, U'\U0001F600'},
        {"\xf4\x8f\xbf\xbf", 4, U'\U0010FFFF'},
        // Overlong forms, a surrogate, values past U+10FFFF.
        {"\xc0\x80", 0, 0},
        {"\xe0\x80\x80", 0, 0},
        {"\xf0\x80\x80\x80", 0, 0},
        {"\xed\xa0\x80", 0, 0},
        {"\xf4\x90\x80\x80", 0, 0},
        {"\xf5\x80\x80\x80", 0, 0},
        // A stray continuation byte, characters cut short or broken off.
        {"\x80", 0, 0},
        {"\xc3", 0, 0},
        {"\xe6\x9d", 0, 0},
        {"\xc3" "A", 0, 0},
        {"", 0, 0},
    };
    for (const row& r : rows) {
        char32_t code = 0;
        EXPECT_EQ(decode_utf8(r.bytes, code), r.length) << testing::PrintToString(r.bytes);
        if (r.length > 0) {
            EXPECT_EQ(code, r.code) << testing::PrintToString(r.bytes);
        }
    }
}

TEST(Utf8Text, WidthsOnTheScreen)
{
    struct row {
        char32_t code;
        int width;
    };
    const row rows[] = {
        {U'a', 1},        {U'\u00e9', 1}, {U'\u6771', 2}, {U'\uff21', 2}, // fullwidth A
        {U'\u0301', 0},                                                  // combining acute
        {U'\a', -1},      {U'\x1b', -1},  {U'\x7f', -1},  {U'\u0085', -1}, // C0, DEL, C1
    };
    for (const row& r : rows)
        EXPECT_EQ(char_width(r.code), r.width) << static_cast<unsigned>(r.code);

    EXPECT_EQ(display_width("Zo\xc3\xab\xe6\x9d\xb1x"), 6u);
    EXPECT_EQ(display_width("e\xcc\x81"), 1u);
    EXPECT_EQ(display_width(""), 0u);
}

TEST(Utf8Text, PrintableFormShowsEveryBrokenPieceAsOneQuestionMark)
{
    struct row {
        std::string bytes;
        std::string shown;
    };
    const row rows[] = {
        {"plain text", "plain text"},
        {"Zo\xc3\xab\xe6\x9d\xb1x", "Zo\xc3\xab\xe6\x9d\xb1x"},
        {"a\ab\tc\nd\x1b[2J", "a?b?c?d?[2J"},
        {"a\xff" "b", "a?b"},
        {"\xe6\x9d" "x", "?x"},         // a character cut short: one '?'
        {"\xc2\x85", "?"},              // a C1 control character
        {"\xed\xa0\x80", "???"},        // a surrogate: no beginning of a character at all
        {"\xc3\xa9\xc3", "\xc3\xa9?"},  // cut short at the end
    };
    for (const row& r : rows)
        EXPECT_EQ(printable(r.bytes), r.shown) << testing::PrintToString(r.bytes);
}

TEST(Utf8Text, NeighbouringCharacters)
{
    const std::string text = "a\xe6\x9d\xb1" "b";
    EXPECT_EQ(next_char(text, 0), 1u);
    EXPECT_EQ(next_char(text, 1), 4u);
    EXPECT_EQ(next_char(text, 4), 5u);
    EXPECT_EQ(next_char(text, 5), 5u);
    EXPECT_EQ(previous_char(text, 5), 4u);
    EXPECT_EQ(previous_char(text, 4), 1u);
    EXPECT_EQ(previous_char(text, 1), 0u);
    EXPECT_EQ(previous_char(text, 0), 0u);
}

// Feeds bytes as the line editor does: a whole character as itself, an
// invalid one as '?', a broken one as '?' with its last byte fed again.
std::string assembled(const std::string& bytes, utf8_assembler& typed)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        utf8_assembler::outcome r = typed.feed(byte);
        if (r == utf8_assembler::outcome::broken) {
            text += '?';
            r = typed.feed(byte);
            EXPECT_NE(r, utf8_assembler::outcome::broken);
        }
        if (r == utf8_assembler::outcome::character)
            text += typed.text();
        else if (r == utf8_assembler::outcome::invalid)
            text += '?';
    }
    return text;
}

TEST(Utf8Text, TypedBytesMakeWholeCharactersOrOneQuestionMark)
{
    struct row {
        std::string bytes;
        std::string text;
        bool pending;
    };
    const row rows[] = {
        {"Zo\xc3\xab\xe6\x9d\xb1x", "Zo\xc3\xab\xe6\x9d\xb1x", false},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", false},
        {"\xff", "?", false},
        {"\x80" "a", "?a", false},
        {"\xc3(", "?(", false},
        {"\xe6\x9d\xc3\xa9", "?\xc3\xa9", false}, // the byte that broke it begins a character
        {"\xf4\x90", "??", false},                // past U+10FFFF: broken at once
        {"\xc2\x85", "?", false},                 // a C1 control character is no character to keep
        {"a\xe6\x9d", "a", true},                 // still waiting
    };
    for (const row& r : rows) {
        utf8_assembler typed;
        EXPECT_EQ(assembled(r.bytes, typed), r.text) << testing::PrintToString(r.bytes);
        EXPECT_EQ(typed.pending(), r.pending) << testing::PrintToString(r.bytes);
    }
    utf8_assembler typed;
    EXPECT_EQ(assembled("\xe6", typed), "");
    EXPECT_TRUE(typed.abandon());
    EXPECT_FALSE(typed.pending());
    EXPECT_FALSE(typed.abandon());
    EXPECT_EQ(assembled("\x9d\xb1", typed), "??"); // what was held is gone
}

} // namespace utf8_text_test
