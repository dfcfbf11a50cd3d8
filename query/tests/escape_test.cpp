// escape_string: a value escaped and placed between quotes in a query always
// reads back as exactly that value, and nothing after it is taken as query.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "query/Constant.h"
#include "query/FieldComparison.h"
#include "query/QueryParser.h"
#include "query/Select.h"

namespace escape_test {

using trel::QueryParser;

struct escape_case {
    const char* name;
    std::string value;
    std::string escaped;
};

TEST(escape_string, escapes_both_quotes_and_the_backslash)
{
    const escape_case cases[] = {
        {"no quotes", "plain text", "plain text"},
        {"empty", "", ""},
        {"one quote of each kind", "it's \"x\"", "it\\'s \\\"x\\\""},
        {"a backslash", "a\\b", "a\\\\b"},
        {"a backslash at the end", "dir\\", "dir\\\\"},
        {"an escaped quote", "\\'", "\\\\\\'"},
        {"control characters and high bytes pass unchanged", std::string("\n\t\0\x80\xff", 5),
         std::string("\n\t\0\x80\xff", 5)},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueryParser::escape_string(c.value), c.escaped);
    }
}

// The value that `eq(f, <quote>escaped<quote>)` compares with, and whether
// the query ended where its text ends.
std::string read_back(const std::string& value, char quote, bool& whole_text)
{
    // For it's between single quotes the text is erase<A>(eq(f, 'it\'s')).
    const std::string text = "erase<A>(eq(f, " + std::string(1, quote) + QueryParser::escape_string(value) +
                             std::string(1, quote) + "))";
    std::istringstream in(text);
    QueryParser parser(in);
    const std::unique_ptr<trel::Expression> root(parser.parse());
    // A value that closed its quote early could end the query before the end of the text, which
    // this comparison shows.
    whole_text = parser.query_end() == static_cast<std::int32_t>(text.size());
    const auto* erase = dynamic_cast<const trel::Select*>(root.get());
    // A cast that fails gives null and each later step passes the null on, so any other tree ends
    // at the throw below.
    const auto* eq = erase ? dynamic_cast<const trel::Equals*>(erase->filter()) : nullptr;
    // A text of one character reads back as a character.
    if (const auto* character = eq ? dynamic_cast<const trel::Constant<char>*>(eq->right()) : nullptr)
        return std::string(1, character->literal());
    const auto* constant = eq ? dynamic_cast<const trel::Constant<std::string>*>(eq->right()) : nullptr;
    if (!constant)
        throw std::runtime_error("not an erase of one equality");
    return constant->literal();
}

TEST(escape_string, placed_between_quotes_reads_back_exactly)
{
    // Some values would close the literal and go on as query text if escaping failed. The one
    // starting with x\' catches escaping that skips backslashes: it would give x\\', an escaped
    // backslash followed by a closing quote.
    const std::string values[] = {
        "it's",
        "say \"hi\"",
        "\\",
        "ends with a backslash\\",
        "\\'",
        "\\\"",
        "x'), erase<B>(",
        "x\\'), erase<B>(eq(f, '",
        "\\n is not a newline",
        "line\nbreak\ttab",
        "",
    };
    // The escaped form is the same for both quotes, so each value has to survive in either.
    for (const std::string& v : values)
        for (const char quote : {'\'', '"'}) {
            SCOPED_TRACE(v + " in " + quote);
            bool whole = false;
            EXPECT_EQ(read_back(v, quote, whole), v);
            EXPECT_TRUE(whole);
        }
}

TEST(escape_string, any_byte_string_reads_back_exactly)
{
    // Biased towards the characters that matter to quoting.
    const std::string special = "'\"\\\\nrtfbq(),{}<> \n\r";
    // The seed is fixed, so every run draws the same values and the round number in a failure is
    // enough to repeat it.
    std::mt19937 random(20240229);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 23, which also covers the empty value and values of one character,
        // read back through the character constant.
        const std::size_t length = random() % 24;
        std::string value;
        for (std::size_t i = 0; i < length; ++i)
            value += random() % 2 ? special[random() % special.size()] : static_cast<char>(random() % 256);
        for (const char quote : {'\'', '"'}) {
            bool whole = false;
            // Asserts, unlike expectations, stop at the first bad value instead of reporting up to
            // 3000 rounds.
            ASSERT_EQ(read_back(value, quote, whole), value) << "round " << round;
            ASSERT_TRUE(whole) << "round " << round;
        }
    }
}

} // namespace escape_test
