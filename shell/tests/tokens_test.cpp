// Cutting a line into tokens: white space, quotes, escapes, positions, and
// the value of a token.
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <utility>
#include <vector>

#include "shell/argv.h"

namespace {

using orvane_admin::arg_value;
using orvane_admin::argv;
using token = std::pair<std::string, std::uint64_t>;

// Reduces each token to its text and position, so a whole line is compared in one check. The
// classic locale is passed explicitly, which keeps the result independent of the environment's
// settings. The pairs own their strings and stay valid after `args` is gone.
std::vector<token> tokens_of(const std::string& line)
{
    const argv args(std::locale::classic(), line);
    std::vector<token> out;
    for (const arg_value& t : args.tokens())
        out.emplace_back(t.text(), t.position());
    return out;
}

// `expected` lists the tokens in line order; the number beside each is its position, not its index
// in the list.
struct tokens_case {
    const char* what;
    std::string line;
    std::vector<token> expected;
};

// Words and options are numbered differently. In "--user=ann sales -v report", `sales` is 0
// because no word precedes it, `-v` is 2 because two tokens do, and `report` is 1 because only
// `sales` counts.
TEST(Tokens, CutsLinesIntoTokensWithPositions)
{
    // Backslashes are doubled for C++: "a\\\\b" is a line with two backslashes, which yield one in
    // the token.
    const std::vector<tokens_case> cases{
        {"empty line", "", {}},
        {"white space only", " \t\r\n\v\f ", {}},
        {"runs of blanks make no empty tokens", "a  b", {{"a", 0}, {"b", 1}}},
        {"every white-space character separates", "a\tb\nc\rd\ve\ff",
         {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}}},
        {"options count all tokens before them, words only words", "--user=ann sales -v report",
         {{"--user=ann", 0}, {"sales", 0}, {"-v", 2}, {"report", 1}}},
        {"the same with short options", "-u=ann db1 --force db2",
         {{"-u=ann", 0}, {"db1", 0}, {"--force", 2}, {"db2", 1}}},
        {"a word with '=' is positional", "pattern=abc -x", {{"pattern=abc", 0}, {"-x", 1}}},
        {"escaped blank joins two words", "a\\ b", {{"a b", 0}}},
        {"escaped backslash", "a\\\\b", {{"a\\b", 0}}},
        {"backslash n is a line feed", "x\\ny", {{"x\ny", 0}}},
        {"any other escaped letter stands for itself", "x\\ty", {{"xty", 0}}},
        {"quotes stay in the text", "'it''s'", {{"'it''s'", 0}}},
        {"apostrophes inside double quotes", "\"it's a\" b", {{"\"it's a\"", 0}, {"b", 1}}},
        {"quotation marks inside apostrophes", "'say \"hi\"'", {{"'say \"hi\"'", 0}}},
        {"an escaped apostrophe does not close the stretch", "'it\\'s'", {{"'it's'", 0}}},
        {"an escaped quote outside quotes opens nothing", "\\'a b", {{"'a", 0}, {"b", 1}}},
        {"an open quote runs to the end of the line", "\"two words", {{"\"two words", 0}}},
        {"an option value in quotes is one token", "--description=\"two words\" x",
         {{"--description=\"two words\"", 0}, {"x", 0}}},
        {"a trailing backslash is dropped", "a b\\", {{"a", 0}, {"b", 1}}},
        {"a lone backslash makes nothing", "\\", {}},
        {"an escaped hyphen still begins an option", "\\-x y", {{"-x", 0}, {"y", 0}}},
        {"redirection operators are tokens", "> out.txt", {{">", 0}, {"out.txt", 1}}},
        {"operators joined to a name are one token", ">out a>b", {{">out", 0}, {"a>b", 1}}},
    };
    // A mismatch does not stop the loop, and the brackets make blanks at either end of the line
    // visible.
    for (const tokens_case& c : cases)
        EXPECT_EQ(tokens_of(c.line), c.expected) << c.what << ": [" << c.line << "]";
}

// The literal is split after \xa0 because `b` is a hexadecimal digit and would be read as part of
// the escape.
TEST(Tokens, WhiteSpaceIsWhatTheLocaleSaysItIs)
{
    // Bytes above 127 are no white space in the classic locale, whatever
    // their value as signed characters.
    EXPECT_EQ(tokens_of("a\xa0" "b \xff"), (std::vector<token>{{"a\xa0" "b", 0}, {"\xff", 1}}));
}

// Without an equals sign the whole text is the value, so "--force" differs from "--host=", whose
// value is empty.
TEST(Tokens, ValueIsTheTextAfterTheFirstEqualsSign)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"--host=db1", "db1"}, {"--host=", ""},     {"a=b=c", "b=c"},
        {"--force", "--force"}, {"=x", "x"},        {"--password=", ""},
    };
    for (const auto& [text, value] : cases) {
        // This variable hides the `token` alias inside the loop.
        const arg_value token(text, 0);
        EXPECT_EQ(token.value(), value) << text;
    }
    // The name ends at the first equals sign too; without one it is the whole text, just like the
    // value.
    EXPECT_EQ(arg_value("a=b=c", 0).name_part(), "a");
    EXPECT_EQ(arg_value("--force", 0).name_part(), "--force");
}

} // namespace
