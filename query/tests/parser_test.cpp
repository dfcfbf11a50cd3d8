// The parser: the trees built from query text, where a query ends, and the
// exact syntax errors of texts that are no query.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "query/QueryParser.h"
#include "tree_printer.h"

namespace parser_test {

using querytest::print_tree;
using trel::QueryParser;

// Everything one parse shows to the outside, so a test can compare the tree, the messages and the
// stream position of the same run.
struct parse_result {
    std::string tree; // empty when parsing failed
    // Every message of a failure, each ended by a line feed; and the one
    // line what() says.
    std::string what;
    std::string summary;
    // Offset just behind the last token the parser took; it is set after a failure too.
    std::int32_t end = 0;
    // What the stream still holds once the parser is gone.
    std::string unread;
};

// Turns only query errors into a result. Any other exception leaves the function and fails the
// test that called it.
parse_result parse(const std::string& text)
{
    std::istringstream in(text);
    parse_result r;
    {
        // The block ends the parser's life before the rest of the stream is read, so unread shows
        // what a caller finds after the parser is destroyed.
        QueryParser parser(in);
        try {
            const std::unique_ptr<trel::Expression> root(parser.parse());
            r.tree = print_tree(root.get());
        } catch (const trel::exception_query_error& e) {
            for (const std::string& line : e.errors())
                r.what += line + "\n";
            r.summary = e.what();
        }
        // Stands behind the try block, so success and failure both record it.
        r.end = parser.query_end();
    }
    // The parser may have reached the end of the text, and getline takes nothing from a stream
    // whose end or failure flag is set.
    in.clear();
    // With the zero character as delimiter, getline takes the whole rest, line feeds included.
    std::getline(in, r.unread, '\0');
    return r;
}

// Joins messages the same way parse fills what, so the two strings can be compared directly.
std::string lines(const std::vector<std::string>& messages)
{
    std::string s;
    for (const std::string& m : messages)
        s += m + "\n";
    return s;
}

struct tree_case {
    const char* text;
    std::string tree;
};

TEST(query_parser, builds_the_tree_of_each_form)
{
    // Numbers are kept as the text that was written: 007 stays '007' and -1.50 stays '-1.50'.
    // Literal sets come out sorted and without duplicates, so {3, 1, 3} prints as {'1','3'}. A
    // mixed set is split by kind and joined by unions: {'x', 2, true, 'y', 'zz'} gives the texts 2
    // and zz, the characters 120 and 121, and the truth value true, nested to the left in that
    // order. Empty parentheses give the All form of a statement.
    const tree_case cases[] = {
        {"select<Order>()", "SelectAll<Order>[all,0]"},
        {"select<Order>(eq(status, 'open'))", "Select<Order>[all,0](Equals(Field(status), 'open'))"},
        {"count<Order>(gt(total, 100))", "Count<Order>(GreaterThan(Field(total), '100'))"},
        {"count<Order>()", "CountAll<Order>"},
        {"erase<Order>()", "EraseAll<Order>[all,0]"},
        {"erase<Order>(in_seq(id, {1, 2, 3}))", "Erase<Order>[all,0](InSequence(Field(id), {'1','2','3'}))"},
        {"select<A>(eq(x, count<B>()))", "Select<A>[all,0](Equals(Field(x), CountAll<B>))"},
        {"select<A>(lt(x, count<B>(eq(y, 1))))",
         "Select<A>[all,0](LowerThan(Field(x), Count<B>(Equals(Field(y), '1'))))"},
        {"select<A>(in(owner, select<B>(eq(name, 1))))",
         "Select<A>[all,0](In(Field(owner), Select<B>[all,0](Equals(Field(name), '1'))))"},
        {"select<A>(set_union(eq(a, 1), not_in(b, select<B>())))",
         "Select<A>[all,0](SetUnion(Equals(Field(a), '1'), NotIn(Field(b), SelectAll<B>[all,0])))"},
        {"'select'<Order>()", "SelectAll<Order>[all,0]"},
        // A class id that is no name, quoted.
        {"select<'h2::Box<int, std::string>'>()", "SelectAll<h2::Box<int, std::string>>[all,0]"},
        {"count<\"a b\">(eq(x, 1))", "Count<a b>(Equals(Field(x), '1'))"},
        {"count<A>(in_seq(f, {3, 1, 3}))", "Count<A>(InSequence(Field(f), {'1','3'}))"},
        // A quoted text of one character is a character, true and false
        // truth values; a literal set holds one typed set per kind.
        {"select<A>(in_seq(f, {'b'}))", "Select<A>[all,0](InSequence(Field(f), SequenceType<char>{98}))"},
        {"select<A>(eq(c, 'A'))", "Select<A>[all,0](Equals(Field(c), Constant<char>:65))"},
        {"select<A>(eq(c, 'AB'))", "Select<A>[all,0](Equals(Field(c), 'AB'))"},
        {"select<A>(eq(c, ''))", "Select<A>[all,0](Equals(Field(c), ''))"},
        {"select<A>(eq(c, 7))", "Select<A>[all,0](Equals(Field(c), '7'))"},
        {"select<A>(eq(vip, true))", "Select<A>[all,0](Equals(Field(vip), Constant<bool>:true))"},
        {"select<A>(neq(vip, false))", "Select<A>[all,0](NotEquals(Field(vip), Constant<bool>:false))"},
        {"select<A>(in_seq(vip, {false, true}))",
         "Select<A>[all,0](InSequence(Field(vip), SequenceType<bool>{false,true}))"},
        {"select<A>(in_seq(f, {'x', 2, true, 'y', 'zz'}))",
         "Select<A>[all,0](SetUnion(SetUnion(InSequence(Field(f), {'2','zz'}), "
         "InSequence(Field(f), SequenceType<char>{120,121})), InSequence(Field(f), SequenceType<bool>{true})))"},
        {"select<A>(eq(x, -1.50))", "Select<A>[all,0](Equals(Field(x), '-1.50'))"},
        {"select<A>(eq(x, 007))", "Select<A>[all,0](Equals(Field(x), '007'))"},
        {"select<A>(eq(s, \"a\\\"b\"))", "Select<A>[all,0](Equals(Field(s), 'a\"b'))"},
        {"select<A>(neq(a, 1))", "Select<A>[all,0](NotEquals(Field(a), '1'))"},
        {"select<A>(gte(a, 1))", "Select<A>[all,0](GreaterThanEquals(Field(a), '1'))"},
        {"select<A>(lte(a, 1))", "Select<A>[all,0](LowerThanEquals(Field(a), '1'))"},
        {"select<A>(match(name, 'J.*'))", "Select<A>[all,0](Match(Field(name), 'J.*'))"},
        {"select<A>(any_in(t, select<B>()))", "Select<A>[all,0](AnyItemsIn(Field(t), SelectAll<B>[all,0]))"},
        {"select<A>(all_in(t, select<B>()))", "Select<A>[all,0](AllItemsIn(Field(t), SelectAll<B>[all,0]))"},
        {"select<A>(noitemsin(t, select<B>()))", "Select<A>[all,0](NoItemsIn(Field(t), SelectAll<B>[all,0]))"},
        {"erase<A>(set_isect(eq(a, 1), set_diff(eq(b, 2), eq(c, 3))))",
         "Erase<A>[all,0](SetISect(Equals(Field(a), '1'), SetDiff(Equals(Field(b), '2'), Equals(Field(c), '3'))))"},
        {"select<A>(select<B>())", "Select<A>[all,0](SelectAll<B>[all,0])"},
        {"select<shop::Order>(eq(Order::address.city, 'Paris'))",
         "Select<shop::Order>[all,0](Equals(Field(Order::address.city), 'Paris'))"},
        {" \n select <A> ( eq ( x ,\t'12' ) ) ", "Select<A>[all,0](Equals(Field(x), '12'))"},
    };
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.text);
        const parse_result r = parse(c.text);
        // A failed parse leaves the tree empty, so the comparison fails and the parser's messages
        // are printed with it.
        EXPECT_EQ(r.tree, c.tree) << r.what;
    }
}

TEST(query_parser, a_query_ends_at_its_closing_parenthesis)
{
    // The query select<Order>() is 15 characters long, so its end is offset 15 and the blank
    // before --limit is the first character left unread.
    const parse_result r = parse("select<Order>() --limit 5");
    EXPECT_EQ(r.tree, "SelectAll<Order>[all,0]");
    EXPECT_EQ(r.end, 15);
    EXPECT_EQ(r.unread, " --limit 5") << "text after the query is never read";

    // The inner parenthesis at offset 17 closes only the comparison; the one at offset 18 closes
    // the query, which gives 19.
    const parse_result nested = parse("select<A>(eq(x, 1)) ; count<A>()");
    EXPECT_EQ(nested.end, 19);
    EXPECT_EQ(nested.unread, " ; count<A>()");

    // After a failure: the end of the furthest token read.
    EXPECT_EQ(parse("select<A>(eq(x, y))").end, 17);
}

// A query text that must fail, with its messages in the order the parser reports them. One test
// compares the whole list, another only its beginning.
struct error_case {
    const char* text;
    std::vector<std::string> messages;
};

TEST(query_parser, syntax_errors_list_the_failures_since_the_last_progress)
{
    // Each keyword stands twice because a statement has a form with empty parentheses and one with
    // an argument, and both fail at the same first token.
    const std::string six_eq = lines({
        "Unexpected token 'eq', expected select (line 0, 0).",
        "Unexpected token 'eq', expected select (line 0, 0).",
        "Unexpected token 'eq', expected count (line 0, 0).",
        "Unexpected token 'eq', expected count (line 0, 0).",
        "Unexpected token 'eq', expected erase (line 0, 0).",
        "Unexpected token 'eq', expected erase (line 0, 0).",
    });
    // Lines and columns count from 0 here: in select<1>() the 1 follows seven characters and is
    // reported at column 7. Keywords are case sensitive, so SELECT fails like any unknown word. In
    // the last case the failure at the brace comes first, followed by the hint with the field
    // name. Then come the alternatives tried at eq, column 10, and at last those tried at the
    // start of the text. Progress drops earlier failures, which is why set_union is not listed
    // although it is tried before eq.
    const error_case cases[] = {
        {"",
         {
             "Unexpected token '', expected select (line 0, 0).",
             "Unexpected token '', expected select (line 0, 0).",
             "Unexpected token '', expected count (line 0, 0).",
             "Unexpected token '', expected count (line 0, 0).",
             "Unexpected token '', expected erase (line 0, 0).",
             "Unexpected token '', expected erase (line 0, 0).",
         }},
        {"SELECT<Order>()",
         {
             "Unexpected token 'SELECT', expected select (line 0, 0).",
             "Unexpected token 'SELECT', expected select (line 0, 0).",
             "Unexpected token 'SELECT', expected count (line 0, 0).",
             "Unexpected token 'SELECT', expected count (line 0, 0).",
             "Unexpected token 'SELECT', expected erase (line 0, 0).",
             "Unexpected token 'SELECT', expected erase (line 0, 0).",
         }},
        {"select<1>()",
         {
             "Unexpected token '1', expected type identifier (line 0, 7).",
             "Unexpected token 'select', expected count (line 0, 0).",
             "Unexpected token 'select', expected count (line 0, 0).",
             "Unexpected token 'select', expected erase (line 0, 0).",
             "Unexpected token 'select', expected erase (line 0, 0).",
         }},
        {"select<A>(eq(x, {1}))",
         {
             "Unexpected token '{', expected constant (line 0, 16).",
             "Last parsed field name is 'x'.",
             "Unexpected token '{', expected count (line 0, 16).",
             "Unexpected token '{', expected count (line 0, 16).",
             "Unexpected token 'eq', expected in (line 0, 10).",
             "Unexpected token 'eq', expected not_in (line 0, 10).",
             "Unexpected token 'eq', expected any_in (line 0, 10).",
             "Unexpected token 'eq', expected all_in (line 0, 10).",
             "Unexpected token 'eq', expected noitemsin (line 0, 10).",
             "Unexpected token 'eq', expected in_seq (line 0, 10).",
             "Unexpected token 'eq', expected select (line 0, 10).",
             "Unexpected token 'eq', expected select (line 0, 10).",
             "Unexpected token 'select', expected count (line 0, 0).",
             "Unexpected token 'select', expected count (line 0, 0).",
             "Unexpected token 'select', expected erase (line 0, 0).",
             "Unexpected token 'select', expected erase (line 0, 0).",
         }},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole list is compared, so an extra, missing or reordered message fails the case.
        EXPECT_EQ(parse(c.text).what, lines(c.messages));
    }
    EXPECT_EQ(parse("eq(a, 1)").what, six_eq) << "a comparison alone is no query";
}

TEST(query_parser, the_first_message_names_the_token_and_a_hint_follows)
{
    const error_case cases[] = {
        {"select<Order>(eq(status, open))",
         {"Unexpected token 'open', expected constant (line 0, 25).", "Last parsed field name is 'status'."}},
        // The failure of select<Order>() at the end is forgotten once the
        // longer form makes progress.
        {"select<Order>(",
         {"Unexpected token '', expected set_union (line 0, 14).", "Last parsed type name is 'Order'."}},
        {"select<Order>(eq(status\n, 'a') x", {"Unexpected token 'x', expected ) (line 1, 7)."}},
        {"count<A>(lt(n, count<B>(eq(y, z))))",
         {"Unexpected token 'z', expected constant (line 0, 30).", "Last parsed field name is 'y'."}},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string what = parse(c.text).what;
        // Only the beginning is compared, as the alternatives listed after it are not the subject
        // here. If the parser reports less than expected, the shorter string differs and the case
        // fails.
        EXPECT_EQ(what.substr(0, lines(c.messages).size()), lines(c.messages)) << what;
    }
}

TEST(query_parser, a_braced_literal_set_stands_only_after_in_seq)
{
    // Each text would give a select, count, erase, set operation or
    // membership test an operand that is no set.
    const char* const texts[] = {
        "select<A>({1})",
        "count<A>({1, 2})",
        "erase<A>({'x'})",
        "select<A>(in(x, {1}))",
        "select<A>(not_in(x, {1}))",
        "select<A>(all_in(x, {1}))",
        "select<A>(set_union({1}, eq(a, 1)))",
        "select<A>(set_diff(eq(a, 1), {1}))",
        // and in_seq takes nothing else
        "select<A>(in_seq(x, select<B>()))",
        "select<A>(in_seq(x, eq(a, 1)))",
        "select<A>(in_seq(x, 1))",
        // nor malformed literal sets, nor a value where a set belongs
        "select<A>(in_seq(x, {}))",
        "select<A>(in_seq(x, {1,}))",
        "select<A>(in_seq(x, {1 2}))",
        "select<A>(in(x, 5))",
        "select<A>(eq(a, 1) x)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const parse_result r = parse(text);
        // Both are needed: no tree was built, and the parser gave a reason for it.
        EXPECT_EQ(r.tree, "");
        EXPECT_NE(r.what, "");
    }
    // Searched for instead of compared, since messages of other alternatives surround it. The
    // brace follows the 16 characters of select<A>(in(x, and the blank, hence column 16.
    EXPECT_NE(parse("select<A>(in(x, {1}))").what.find("Unexpected token '{', expected select (line 0, 16).\n"),
              std::string::npos);
    EXPECT_NE(parse("select<A>(in_seq(x, select<B>()))").what.find("expected { (line 0, 20)."), std::string::npos);
}

// Nests in the first operand: n = 0 gives select<A>(eq(a,1)), and n = 1 gives
// select<A>(set_union(eq(a,1),eq(a,1))). All opening parts stand at the front, so the column of
// each level is easy to compute.
std::string nested_unions(int n)
{
    std::string text = "select<A>(";
    for (int i = 0; i < n; ++i)
        text += "set_union(";
    text += "eq(a,1)";
    for (int i = 0; i < n; ++i)
        text += ",eq(a,1))";
    return text + ")";
}

TEST(query_parser, nesting_is_bounded)
{
    // The filter is one level, each union one more, the literal of the
    // innermost comparison one more.
    const int deepest = QueryParser::max_nesting - 2;
    // With a limit of 128 levels this is 126 unions: they take levels 1 to 126, the innermost
    // comparison level 127 and its literal level 128.
    const parse_result ok = parse(nested_unions(deepest));
    // The first 28 characters are enough to tell a nested tree from the empty string of a failure.
    EXPECT_EQ(ok.tree.substr(0, 28), "Select<A>[all,0](SetUnion(Se") << ok.what;

    // One union more puts the innermost literal on level 129, while the comparison around it still
    // fits on level 128.
    const parse_result deep = parse(nested_unions(deepest + 1));
    EXPECT_EQ(deep.tree, "");
    const auto message = [](int column) {
        return "Query nested deeper than 128 levels (line 0, " + std::to_string(column) + ").\n";
    };
    // The statement's opening takes 10 characters, each set_union( another 10, and eq(a, takes 5.
    // With 127 unions the literal stands at column 10 + 1270 + 5 = 1285.
    EXPECT_EQ(deep.what, message(10 + 10 * (deepest + 1) + 5)) << "at the innermost literal";

    // Far deeper text fails at the first set too deep instead of exhausting
    // the stack.
    EXPECT_EQ(parse(nested_unions(100000)).what, message(10 + 10 * QueryParser::max_nesting));
    // The limit must also hold for nesting through counts inside comparisons, which involves no
    // set operation. The parentheses are never closed, since the parser has to give up long before
    // the text ends.
    std::string counts = "select<A>(eq(x, ";
    for (int i = 0; i < 100000; ++i)
        counts += "count<B>(eq(x, ";
    EXPECT_NE(parse(counts).what.find("Query nested deeper than 128 levels"), std::string::npos);
}

TEST(query_parser, a_syntax_error_says_in_one_line_where_and_what_was_expected)
{
    // The summary counts columns from 1, while the single messages count from 0: open at column 25
    // there is column 26 here. The line is named only when it is not the first. Repeated
    // alternatives are merged, so the six messages for SELECT become select, count, erase.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"select", "Syntax error at column 7: expected '<', found the end of the query"},
        // A value, or a count of a selection.
        {"select<Order>(eq(status, open))",
         "Syntax error at column 26: expected one of constant, count, found 'open'"},
        {"count <Point>(gt(x,\"abc\")", "Syntax error at column 26: expected ')', found the end of the query"},
        {"select<A>(eq(a, 1) x)", "Syntax error at column 20: expected ')', found 'x'"},
        // Each alternative once, in the order the parser tried them.
        {"select<A>(in(x, {1}))",
         "Syntax error at column 17: expected one of set_union, set_isect, set_diff, eq, neq, gt, lt, gte, lte, "
         "match, in, not_in, any_in, all_in, noitemsin, in_seq, select, found '{'"},
        {"select<A>(eq(x, 'a' 'b'))", "Syntax error at column 21: expected ')', found \"b\""},
        {"SELECT<A>()", "Syntax error at column 1: expected one of select, count, erase, found 'SELECT'"},
        // A class id that is no name, unquoted: the message says how to write it.
        {"select<h2::Box<int, std::string>>()",
         "Syntax error at column 15: expected '>', found '<' (a class id that is no name is written quoted: "
         "select<'app::Box<int, std::string>'>())"},
        {"select<Order>(eq(status\n, 'a') x", "Syntax error at line 2, column 8: expected ')', found 'x'"},
    };
    for (const auto& [text, summary] : cases) {
        const parse_result r = parse(text);
        EXPECT_EQ(r.summary, summary) << text << "\n" << r.what;
        // A query with a line feed in it must still give a summary of one line.
        EXPECT_EQ(r.summary.find('\n'), std::string::npos) << text;
    }
    // Too deep a nesting has no token to name.
    EXPECT_EQ(parse(nested_unions(200)).summary,
              "Query nested deeper than 128 levels (line 0, " + std::to_string(10 + 10 * QueryParser::max_nesting) +
                  ").");
    // Where the text stands further on in a line, the column moves with it.
    try {
        // The x is the 20th character of this text, so a shift of 5 gives column 25 and a shift of
        // -5 gives column 15.
        std::istringstream in("select<A>(eq(a, 1) x)");
        QueryParser parser(in);
        const std::unique_ptr<trel::Expression> parsed(parser.parse());
        // Reached only if the text is accepted; without it the test would pass silently when
        // nothing is thrown.
        FAIL() << "parsed";
    } catch (const trel::exception_query_error& e) {
        EXPECT_EQ(e.summary(5), "Syntax error at column 25: expected ')', found 'x'");
        EXPECT_EQ(e.summary(-5), "Syntax error at column 15: expected ')', found 'x'");
    }
}

TEST(query_parser, a_long_literal_set_is_read_without_recursion)
{
    // The loop leaves a comma after each item, so a last 7 closes the list properly. That 7
    // repeats a value already present and adds nothing to the set. With 50001 items, a parser that
    // recursed once per item would risk running out of stack.
    std::string text = "select<A>(in_seq(x, {";
    for (int i = 0; i < 50000; ++i)
        text += std::to_string(i % 1000) + ",";
    text += "7}))";
    const parse_result r = parse(text);
    // Stops here on failure, and prints only the start of the messages to keep the output short.
    ASSERT_NE(r.tree, "") << r.what.substr(0, 200);
    EXPECT_EQ(r.end, static_cast<std::int32_t>(text.size()));
    // 1000 distinct texts, ascending as texts.
    EXPECT_EQ(r.tree.substr(0, 60), "Select<A>[all,0](InSequence(Field(x), {'0','1','10','100','1");
}

TEST(query_parser, grammar_nodes_tell_what_they_expect)
{
    // Nothing is parsed: the grammar nodes exist as soon as the parser is constructed, so an empty
    // stream will do. Their names are the words that syntax errors put after "expected", so a
    // renamed node changes those messages too.
    std::istringstream in("");
    QueryParser parser(in);
    EXPECT_EQ(parser.tk_open_angle.name(), "<");
    EXPECT_EQ(parser.tk_close_angle.name(), ">");
    EXPECT_EQ(parser.pn_type.name(), "type identifier");
    EXPECT_EQ(parser.pn_field_name.name(), "field identifier");
    EXPECT_EQ(parser.pn_constant.name(), "constant");
    EXPECT_EQ(parser.op_noitemsin.name(), "noitemsin");
    EXPECT_EQ(parser.op_set_diff.name(), "set_diff");
}

} // namespace parser_test
