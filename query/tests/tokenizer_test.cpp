// The tokenizer: kinds, texts and positions of tokens, escapes, what is left
// unread, and replay after stepping back.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "query/Tokenizer.h"

namespace tokenizer_test {

using trel::Tokenizer;
using tt = Tokenizer::token::tokentype;

// Looks the name up by the enumerator's numeric value with no range check, so a kind beyond the
// table would read past its end.
const char* kind_name(tt t)
{
    // The names must stand in the order of the enumerators of tokentype. A kind added in the
    // middle of the enum needs its name at the same place here, or the kinds after it are printed
    // under wrong names.
    static const char* const names[] = {"end",     "ident", "number", "string", "(", ")",
                                        "{",       "}",     "<",      ">",      ",", ";"};
    return names[t];
}

// "kind text@line:column"
std::string describe(const Tokenizer::token& t)
{
    // A punctuation mark appears twice, once as kind and once as text, as in "( (@0:13". The end
    // token has an empty text, which leaves the blank in "end @0:15".
    return std::string(kind_name(t._type)) + " " + t._text + "@" + std::to_string(t._line) + ":" +
           std::to_string(t._column);
}

// Every token up to and including the first end of input.
std::vector<std::string> all_tokens(Tokenizer& tokenizer)
{
    std::vector<std::string> out;
    for (;;) {
        const Tokenizer::token t = tokenizer.get();
        out.push_back(describe(t));
        // The size check keeps a tokenizer that never reports the end from looping forever. It
        // runs after the push, so such a run stops at 101 entries and then fails the comparison
        // instead of hanging.
        if (t._type == tt::end_of_input || out.size() > 100)
            return out;
    }
}

struct token_case {
    const char* name;
    std::string input;
    std::vector<std::string> tokens;
};

TEST(tokenizer, kinds_texts_and_positions)
{
    // Lines and columns count from 0, and skipped bytes count as columns. In "a\x80\xff[b]" the a
    // is at 0, three bytes are skipped, and b is at 4. A newline sets the column back to 0 even
    // inside a string, so the d after 'a\nbc' is at 1:4.
    const token_case cases[] = {
        {"empty input", "", {"end @0:0"}},
        {"a query",
         "select<Order>()",
         {"ident select@0:0", "< <@0:6", "ident Order@0:7", "> >@0:12", "( (@0:13", ") )@0:14", "end @0:15"}},
        {"every punctuation mark", "(){}<>,;",
         {"( (@0:0", ") )@0:1", "{ {@0:2", "} }@0:3", "< <@0:4", "> >@0:5", ", ,@0:6", "; ;@0:7", "end @0:8"}},
        {"qualified names and member paths are one identifier", "a.b::c _x1 shop::Order::address.city",
         {"ident a.b::c@0:0", "ident _x1@0:7", "ident shop::Order::address.city@0:11", "end @0:36"}},
        {"a number ends where a letter begins", "9lives", {"number 9@0:0", "ident lives@0:1", "end @0:6"}},
        {"signed number with a fraction", "-12.50", {"number -12.50@0:0", "end @0:6"}},
        {"a second point starts a new number", "1.2.3", {"number 1.2@0:0", "number .3@0:3", "end @0:5"}},
        {"lone minus and lone point", "- .", {"number -@0:0", "number .@0:2", "end @0:3"}},
        {"no exponent and no plus sign", "1e5 +7", {"number 1@0:0", "ident e5@0:1", "number 7@0:5", "end @0:6"}},
        {"separators are skipped", "name = 5", {"ident name@0:0", "number 5@0:7", "end @0:8"}},
        {"without separators", "name=5", {"ident name@0:0", "number 5@0:5", "end @0:6"}},
        {"other bytes are skipped", "a\x80\xff[b]", {"ident a@0:0", "ident b@0:4", "end @0:5"}},
        {"quotes of the other kind are text", "'say \"hi\"' \"it's\"",
         {"string say \"hi\"@0:0", "string it's@0:11", "end @0:17"}},
        {"escaped quote", "'it\\'s'", {"string it's@0:0", "end @0:7"}},
        {"escape table", "'\\n\\r\\f\\b\\t\\\\\\'\\\"'",
         {"string \n\r\f\b\t\\'\"@0:0", "end @0:18"}},
        {"an escape outside the table drops its character", "'a\\qb\\nx'", {"string ab\nx@0:0", "end @0:9"}},
        {"unterminated string runs to the end", "'open(", {"string open(@0:0", "end @0:6"}},
        {"backslash at the very end", "'ab\\", {"string ab@0:0", "end @0:4"}},
        {"a newline inside a string advances the line", "'a\nbc' d",
         {"string a\nbc@0:0", "ident d@1:4", "end @1:5"}},
        {"an identifier right before a newline", "abc\ndef", {"ident abc@0:0", "ident def@1:0", "end @1:3"}},
        {"a number right before a newline", "12\n(", {"number 12@0:0", "( (@1:0", "end @1:1"}},
        {"end of input sits right after the last token, before skipped characters", "a   \n  ",
         {"ident a@0:0", "end @0:1"}},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        // Each case gets its own stream and tokenizer, because position, line and recorded text
        // build up over the life of a tokenizer.
        Tokenizer tokenizer(in);
        EXPECT_EQ(all_tokens(tokenizer), c.tokens);
    }
}

TEST(tokenizer, every_read_past_the_end_gives_another_end_token)
{
    std::istringstream in("x ");
    Tokenizer tokenizer(in);
    tokenizer.get();
    // The first read skips the blank; the later ones begin after it.
    EXPECT_EQ(describe(tokenizer.get()), "end @0:1");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(describe(tokenizer.get()), "end @0:2");
    // Both characters count as consumed, the x and the blank. The repeated reads at the end add
    // nothing to the position or the text.
    EXPECT_EQ(tokenizer.pos(), 2);
    EXPECT_EQ(tokenizer.text(), "x ");
}

TEST(tokenizer, counts_and_records_consumed_characters)
{
    std::istringstream in("select<Order>()");
    Tokenizer tokenizer(in);
    // The six tokens are select, <, Order, >, ( and ), which make 6 + 1 + 5 + 1 + 1 + 1 = 15
    // characters.
    for (int i = 0; i < 6; ++i)
        tokenizer.get();
    EXPECT_EQ(tokenizer.pos(), 15);
    EXPECT_EQ(tokenizer.text(), "select<Order>()");

    std::istringstream empty("");
    Tokenizer nothing(empty);
    // Two reads of an empty input show that meeting the end is not itself counted or recorded as a
    // character.
    nothing.get();
    nothing.get();
    EXPECT_EQ(nothing.pos(), 0);
    EXPECT_EQ(nothing.text(), "");
}

struct lazy_case {
    const char* name;
    std::string input;
    int gets;
    int pos;
    std::string unread;
};

TEST(tokenizer, reads_no_further_than_the_tokens_asked_for)
{
    // The position after the given number of gets must equal the length of what was taken from the
    // stream. In "  (  x" one get takes two blanks and the parenthesis, so the position is 3 and "
    // x" is left.
    const lazy_case cases[] = {
        {"the rest of a command line", "select<Order>() --limit 5", 6, 15, " --limit 5"},
        {"an identifier only peeks at the character after it", "abc(def", 1, 3, "(def"},
        {"a number only peeks at the character after it", "12,3", 1, 2, ",3"},
        {"a string stops at its closing quote", "'a' b", 1, 3, " b"},
        {"skipped characters before a token are consumed", "  (  x", 1, 3, "  x"},
    };
    for (const lazy_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        {
            // The tokenizer lives in an inner scope, so it is already destroyed when the rest of
            // the stream is looked at.
            Tokenizer tokenizer(in);
            for (int i = 0; i < c.gets; ++i)
                tokenizer.get();
            EXPECT_EQ(tokenizer.pos(), c.pos);
            EXPECT_EQ(tokenizer.text(), c.input.substr(0, c.pos));
        }
        // A stream with eofbit or failbit set gives getline nothing, so flags left from the
        // tokenizer's reads are cleared first.
        in.clear();
        std::string rest;
        // With a null character as delimiter, getline takes everything up to the end of the input,
        // since no case contains one.
        std::getline(in, rest, '\0');
        EXPECT_EQ(rest, c.unread);
    }
}

TEST(tokenizer, backstep_replays_without_reading_and_rmpoint_keeps)
{
    std::istringstream in("a b c");
    Tokenizer tokenizer(in);
    tokenizer.breakpoint();
    const std::string first = describe(tokenizer.get());
    const std::string second = describe(tokenizer.get());
    // The position is 3 here: a, the blank and b. It must still be 3 after the replay, because
    // replayed tokens come from memory and not from the stream.
    const std::int32_t consumed = tokenizer.pos();
    tokenizer.backstep();
    EXPECT_EQ(describe(tokenizer.get()), first);
    EXPECT_EQ(describe(tokenizer.get()), second);
    EXPECT_EQ(tokenizer.pos(), consumed) << "replayed tokens are not read again";

    std::istringstream in2("a b c");
    Tokenizer kept(in2);
    kept.breakpoint();
    kept.get();
    kept.get();
    // Dropping the breakpoint does not move the reader back, so the next token is c and not a.
    kept.rmpoint();
    EXPECT_EQ(describe(kept.get()), "ident c@0:4");

    // Breakpoints nest, innermost first.
    std::istringstream in3("a b c");
    Tokenizer nested(in3);
    nested.breakpoint();
    nested.get();
    nested.breakpoint();
    nested.get();
    // The inner breakpoint was set after a, so this goes back to b and uses that breakpoint up.
    // The second backstep then finds the outer one and returns to a.
    nested.backstep();
    EXPECT_EQ(describe(nested.get()), "ident b@0:2");
    nested.backstep();
    EXPECT_EQ(describe(nested.get()), "ident a@0:0");
}

TEST(tokenizer, popping_an_empty_breakpoint_stack_is_refused)
{
    std::istringstream in("a");
    Tokenizer tokenizer(in);
    // No breakpoint was ever set, so both ways of removing one must throw.
    EXPECT_THROW(tokenizer.rmpoint(), std::logic_error);
    EXPECT_THROW(tokenizer.backstep(), std::logic_error);
}

} // namespace tokenizer_test
