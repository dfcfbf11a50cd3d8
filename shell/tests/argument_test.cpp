// Reading typed arguments from a line: options by name and alias, switches,
// positional arguments, lists, numbers and their limits, defaults, and the
// two errors.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "shell/argument.h"

namespace {

using namespace orvane_admin;

// The arguments of an imagined command, one of each kind the shell uses.
struct arguments {
    // The leading number does not bind an option to a place in the line: TokensAnArgumentTakes has
    // this one, numbered 1, take "--user=a" at 0 and "-u" at 3.
    optional_argument<std::string, mandatory_value> user{
        1, {"--user", "-u"}, "user id", argument_base::identifier, [] { return std::string("me"); }};
    // With optional_value the three ways to write it stay apart: an absent option yields the
    // default '', a bare "-p" yields no value, and "-p=s3cret" yields the text.
    optional_argument<std::string, optional_value> password{
        2, {"--password", "-p"}, "password", argument_base::pwd, argument_base::emptypwd()};
    // The default holds one item, so an absent option ("1:[dflt]") cannot be mistaken for an empty
    // list given as "--groups=" ("0:").
    optional_argument<std::vector<std::string>, mandatory_value> groups{
        3, {"--groups", "-g"}, "groups", argument_base::any, [] { return std::vector<std::string>{"dflt"}; }};
    // The short type is what sets the limits here: 70000 does not fit and is expected as 32767,
    // the nearest value that does.
    optional_argument<short, mandatory_value> port{
        4, {"--port", "-P"}, "port number", argument_base::integer, argument_base::defaultport()};
    optional_argument<int, mandatory_value> max{
        5, {"--max", "-m"}, "most objects", argument_base::integer, [] { return -1; }};
    // Its name has no hyphens, and a bare "list" reads as the value 'list', where a bare "--user"
    // is an error although both are mandatory_value.
    optional_argument<std::string, mandatory_value> list{
        6, {"list"}, "a name without hyphens", argument_base::any, argument_base::emptystr()};
    // The default is an empty std::function, so reading this option from a line without it throws
    // std::bad_function_call.
    optional_argument<std::string, mandatory_value> no_default{
        7, {"--bare"}, "no default", argument_base::any, {}};
    // For a positional argument the number is its place among the words, counted from 0, and
    // tokens with a hyphen take no place: in "-u=ann db1" the word at 0 is db1.
    required_argument<std::string, mandatory_value> database{
        0, {"database"}, "database name", argument_base::identifier, argument_base::orvane()};
    // Also without a default, but a line with too few words gives "value expected for target"
    // rather than the std::bad_function_call of no_default.
    required_argument<std::string, mandatory_value> target{1, {"target"}, "target", argument_base::any, {}};
};

// Turns values of each type into text, so that a single table can hold the expected results of all
// the arguments.
template <class T>
std::string shown(const std::optional<T>& v)
{
    // Kept distinct from '', which stands for a value that is present and empty.
    if (!v)
        return "(no value)";
    // The choice must be made at compile time: std::to_string takes neither a string nor a vector,
    // so an ordinary if would not compile.
    if constexpr (std::is_same_v<T, std::string>) {
        return "'" + *v + "'";
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        // The count and the brackets make empty items visible: "a,,b" shows as 3:[a][][b], and ","
        // as 1:[], which differs from the empty list's 0:.
        std::string out = std::to_string(v->size()) + ":";
        for (const auto& item : *v)
            out += "[" + item + "]";
        return out;
    } else {
        return std::to_string(*v);
    }
}

struct read_case {
    std::string line;
    // Hides the argument's type, and takes the arguments as a parameter, so the table can be built
    // before any arguments object exists.
    std::function<std::string(const arguments&, const argv&)> read;
    std::string expected;
};

// Makes a reader from a pointer to member. It captures only that pointer, so it holds no reference
// to an arguments object that could dangle.
template <class A>
std::function<std::string(const arguments&, const argv&)> reading(A arguments::*member)
{
    return [member](const arguments& a, const argv& line) {
        try {
            // The parentheses around a.*member are required, because a call binds tighter than .*
            // does.
            return shown((a.*member)(line));
        } catch (const exception_with_message& e) {
            // An expected error becomes text that the table can compare like a value. Exceptions
            // of other types pass through, so the std::bad_function_call of no_default has a test
            // of its own.
            return std::string("error: ") + e.what();
        }
    };
}

TEST(Arguments, ReadValuesFromLines)
{
    const auto user = reading(&arguments::user);
    const auto password = reading(&arguments::password);
    const auto groups = reading(&arguments::groups);
    const auto port = reading(&arguments::port);
    const auto max = reading(&arguments::max);
    const auto list = reading(&arguments::list);
    const auto database = reading(&arguments::database);
    const auto target = reading(&arguments::target);
    const std::vector<read_case> cases{
        // Options by name and alias; the first token naming one wins.
        {"", user, "'me'"},
        {"-u=ann", user, "'ann'"},
        {"--user=ann", user, "'ann'"},
        {"--user=", user, "''"},
        {"--user", user, "error: value expected for --user"},
        {"-u", user, "error: value expected for -u"},
        {"--users=ann", user, "'me'"},
        {"--user=a --user=b", user, "'a'"},
        {"-u=b --user=a", user, "'b'"},
        {"--user=a=b", user, "'a=b'"},
        {"--user=\"two words\"", user, "'\"two words\"'"},
        {"x -u=ann y", user, "'ann'"},
        // A value that may be left out.
        {"", password, "''"},
        {"-p", password, "(no value)"},
        {"--password=", password, "''"},
        {"-p=s3cret", password, "'s3cret'"},
        // Lists.
        {"", groups, "1:[dflt]"},
        {"--groups=a,b", groups, "2:[a][b]"},
        {"--groups=", groups, "0:"},
        {"--groups=a,,b", groups, "3:[a][][b]"},
        {"--groups=a,", groups, "1:[a]"},
        {"-g=,", groups, "1:[]"},
        {"-g", groups, "error: value expected for -g"},
        // 16-bit numbers: read as far as they go, held to the type's range.
        {"", port, "8822"},
        {"--port=8822", port, "8822"},
        {"--port=80x", port, "80"},
        {"--port=abc", port, "0"},
        {"--port=", port, "0"},
        {"--port=70000", port, "32767"},
        {"--port=-70000", port, "-32768"},
        {"--port=-32768", port, "-32768"},
        {"--port=+12", port, "12"},
        {"--port=\" 12\"", port, "0"},
        {"-P=- 1", port, "0"},
        {"-P", port, "error: value expected for -P"},
        // 32-bit numbers.
        {"-m=2147483647", max, "2147483647"},
        {"-m=2147483648", max, "2147483647"},
        {"-m=-2147483649", max, "-2147483648"},
        {"-m=99999999999999999999999", max, "2147483647"},
        {"-m=007", max, "7"},
        // A name without hyphens: its bare token is its own value.
        {"list", list, "'list'"},
        {"list=x", list, "'x'"},
        // Positional arguments: found among the words, whatever options
        // stand between.
        {"", database, "'trel::server'"},
        {"db1", database, "'db1'"},
        {"-u=ann db1", database, "'db1'"},
        {"pattern=abc", database, "'abc'"},
        {"a -x b", target, "'b'"},
        {"a --user=ann -f pattern=abc", target, "'abc'"},
        {"a", target, "error: value expected for target"},
        {"a -b", target, "error: value expected for target"},
    };
    const arguments args;
    for (const read_case& c : cases) {
        const argv line(std::locale::classic(), c.line);
        // The brackets keep the empty line recognizable in a failure message.
        EXPECT_EQ(c.read(args, line), c.expected) << "[" << c.line << "]";
    }
}

TEST(Arguments, AbsentOptionWithoutDefaultFailsAsTheFunctionWrapperDoes)
{
    const arguments args;
    EXPECT_THROW(args.no_default(argv(std::locale::classic(), "x")), std::bad_function_call);
    // Once the option is given, the missing default does not matter.
    EXPECT_EQ(args.no_default(argv(std::locale::classic(), "--bare=1")), "1");
}

TEST(Arguments, MatchDefinedAndPartialMatch)
{
    const arguments args;
    const argv line(std::locale::classic(), "pattern=abc -f");
    const arg_value& word = line.tokens()[0];
    // A word with '=' stands at the place, but is no match of it.
    EXPECT_TRUE(args.database.defined(line));
    EXPECT_FALSE(args.database.match(word));
    // "-f" is the second token but not a word, so place 1 stays empty.
    EXPECT_FALSE(args.target.defined(line));
    EXPECT_TRUE(args.database.match(arg_value("db", 0)));
    // The same word fails one place further on, since the second argument of arg_value is the
    // token's position.
    EXPECT_FALSE(args.database.match(arg_value("db", 1)));

    // A partial match asks whether the token begins one of the names: "--us" begins "--user" and
    // "-" begins both, while "--user=a" is longer than either and fails.
    EXPECT_TRUE(args.user.match_partial(arg_value("--us", 0)));
    EXPECT_TRUE(args.user.match_partial(arg_value("-", 0)));
    EXPECT_FALSE(args.user.match_partial(arg_value("--user=a", 0)));
    EXPECT_TRUE(args.user.match(arg_value("--user=a", 0)));
    // A full match needs a whole name before any '=', so a mere beginning is refused.
    EXPECT_FALSE(args.user.match(arg_value("--use", 0)));

    // Switches count by presence alone.
    EXPECT_TRUE(args.user.defined(argv(std::locale::classic(), "a -u")));
    EXPECT_FALSE(args.user.defined(argv(std::locale::classic(), "a --users")));
}

TEST(Arguments, TokensAnArgumentTakes)
{
    const arguments args;
    // The cases point into args, which must therefore outlive the table.
    struct takes_case {
        std::string token;
        std::uint64_t position;
        const argument_base* argument;
        bool taken;
    };
    const std::vector<takes_case> cases{
        {"--user=a", 0, &args.user, true},
        {"-u", 3, &args.user, true},
        {"--users=a", 0, &args.user, false},
        {"list", 0, &args.list, true},
        {"list=x", 2, &args.list, true},
        // A positional argument takes its place, with or without '='.
        {"db", 0, &args.database, true},
        {"pattern=abc", 0, &args.database, true},
        {"db", 1, &args.database, false},
        {"-db", 0, &args.database, false},
    };
    for (const takes_case& c : cases)
        EXPECT_EQ(c.argument->takes(arg_value(c.token, c.position)), c.taken) << c.token << " at " << c.position;
}

TEST(Arguments, AClosedSetRefusesOtherValues)
{
    // Not const, unlike in the other tests, because closing a set changes the argument.
    arguments args;
    args.user.closed_values({"ann", "bob"});
    args.groups.closed_values({"x", "y"});
    args.database.closed_values({"one"});
    args.list.values({"hint"});
    struct closed_case {
        std::string token;
        const argument_base* argument;
        std::string fault; // empty: none
    };
    // A misfit names the first item outside the set ('z' in "x,z"), and an empty list has none to
    // refuse. For "a=one" the part after '=' is checked. The escape byte in "a\x1b[31m" is
    // expected as '?', so it does not reach the message raw.
    const std::vector<closed_case> cases{
        {"-u=ann", &args.user, ""},
        {"--user=carl", &args.user, "--user takes ann or bob, not 'carl'"},
        {"--user=", &args.user, "--user takes ann or bob, not ''"},
        {"--user=a\x1b[31m", &args.user, "--user takes ann or bob, not 'a?[31m'"},
        // A bare option is a switch: its value is not read here.
        {"-u", &args.user, ""},
        {"-g=y,x", &args.groups, ""},
        {"-g=x,z", &args.groups, "--groups takes x or y, not 'z'"},
        {"-g=", &args.groups, ""},
        {"two", &args.database, "database takes one, not 'two'"},
        {"a=one", &args.database, ""},
        // Values shown for help and completion close nothing.
        {"list=any", &args.list, ""},
    };
    for (const closed_case& c : cases) {
        // Position 0 suits every row: it is the place of database, and the options are not tied to
        // one.
        const std::optional<std::string> fault = c.argument->misfit(arg_value(c.token, 0));
        EXPECT_EQ(fault.value_or(""), c.fault) << c.token;
    }
    EXPECT_TRUE(args.user.closed());
    EXPECT_FALSE(args.list.closed());
    EXPECT_EQ(args.user.values(), (std::vector<std::string>{"ann", "bob"}));
}

TEST(Arguments, ValueOfATokenThatNamesAnotherArgument)
{
    const arguments args;
    try {
        (void)args.user.value(arg_value("-x=1", 0));
        // Reached only if nothing was thrown; without it a call that wrongly succeeds would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const exception_invalid_argument& e) {
        // The message gives the argument's first name, not its alias, and the whole token
        // including its value.
        EXPECT_STREQ(e.what(), "expected --user, found -x=1");
    }
    // The name the token used is the one the message names.
    try {
        (void)args.user.value(arg_value("-u", 0));
        FAIL() << "no error";
    } catch (const exception_value_required& e) {
        EXPECT_STREQ(e.what(), "value expected for -u");
    }
    // The same bare form that throws for user is no error here, because the value may be left out.
    EXPECT_EQ(args.password.value(arg_value("--password", 0)), std::nullopt);
    // Asked without a token, it reports no value and does not fall back on the default "me".
    EXPECT_EQ(args.user.value(), std::nullopt);
}

TEST(Arguments, DefaultsAndPatterns)
{
    // The effective user's login name, as the account database has it.
    const passwd* account = ::getpwuid(::geteuid());
    // The first call obtains the default function and the second runs it. A user id without an
    // account entry is expected to give an empty name.
    EXPECT_EQ(argument_base::currentuser()(), account ? std::string(account->pw_name) : std::string());
    // Patterns are for help only: every value passes every one.
    for (const std::regex* pattern : {&argument_base::integer, &argument_base::any, &argument_base::pwd,
                                      &argument_base::url, &argument_base::hostname, &argument_base::identifier,
                                      &argument_base::filepath})
        for (const char* value : {"", "abc", "-1", "a b"})
            EXPECT_TRUE(std::regex_match(value, *pattern)) << value;
}

TEST(Arguments, AnArgumentNeedsAName)
{
    // The extra parentheses keep the commas of the template and constructor arguments from
    // splitting the macro's own. The empty name list is what must raise std::logic_error, at
    // construction and before any line is read.
    EXPECT_THROW((optional_argument<std::string, mandatory_value>(0, {}, "nameless", argument_base::any,
                                                                  argument_base::emptystr())),
                 std::logic_error);
}

} // namespace
