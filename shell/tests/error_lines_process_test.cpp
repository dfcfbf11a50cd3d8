// The ERROR lines of trel against a live treld, exactly: a line that names
// no available command, an option or value a command does not take, and the
// failures the server and the client library report, each naming what
// failed and why. Every such line runs nothing else and makes a scripted
// run fail.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/tests/query_fixture.h"

namespace error_lines_test {

using query_test::login_line;
using query_test::run_lines;
using query_test::seeded;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;

struct line_case {
    std::string line;
    // Every line the shell printed after the login, in order.
    std::vector<std::string> printed;
    // Whether the shell logs in: a script none of whose lines names a
    // command that needs the server makes no login.
    bool logs_in = true;
};

// The text printed after the login line, which must come first; without a
// login, none is printed.
std::string printed_after_login_text(const std::string& database, const treld_test::finished& r,
                                     bool logs_in = true)
{
    const std::string first = login_line(database);
    if (!logs_in) {
        EXPECT_EQ(r.output.find(first), std::string::npos) << r.output;
        return r.output;
    }
    EXPECT_EQ(r.output.compare(0, first.size(), first), 0) << r.output;
    return r.output.size() >= first.size() ? r.output.substr(first.size()) : r.output;
}

// The lines printed after the login line.
std::vector<std::string> printed_after_login(const std::string& database, const treld_test::finished& r,
                                             bool logs_in = true)
{
    return query_test::lines_of(printed_after_login_text(database, r, logs_in));
}

void expect_lines(const std::string& database, const std::vector<line_case>& cases)
{
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = run_lines(database, {c.line});
        EXPECT_EQ(printed_after_login(database, r, c.logs_in), c.printed);
        EXPECT_EQ(r.status, 1);
    }
}

TEST(ErrorLines, OnAUserDatabase)
{
    const std::string& db = seeded("e_lines", 5);
    expect_lines(
        db,
        {
            // Names no command: nothing needs the server.
            {"selct <Point>()", {"ERROR: unknown command 'selct'"}, false},
            {"list users", {"ERROR: list users needs a connection to the server's database trel::server"}},
            {"backup --fiel=x.trel", {"ERROR: backup: unknown option '--fiel'"}},
            {"print class Point -l=c#", {"ERROR: print class: --language takes c++ or js, not 'c#'"}},
            {"select <Point>() -f=YAML",
             {"ERROR: select: --format takes json, xml, simple or list, not 'YAML'"}},
            {"count <Point>() --format=json", {"ERROR: count: unknown option '--format'"}},
            {"count <Point>(gt(x,\"abc\"))",
             {"ERROR: Value \"abc\" cannot be compared with field x of "
              "class Point (trel::sint32, which compares with a number)"}},
            {"count <Point>(gt(nosuch,1))",
             {"ERROR: Field nosuch is not a member of class Point"}},
            {"count <app::Person>(eq(nickname,\"x\"))",
             {"ERROR: Field nickname of class app::Person cannot be "
              "queried or indexed: its values are wide texts (std::wstring), which queries and indices do not "
              "compare"}},
            {"count <app::Person>(in_seq(age, {1, \"xy\"}))",
             {"ERROR: Value \"xy\" cannot be compared with field age of "
              "class app::Person (trel::sint32, which compares with a number)"}},
            {"count <app::Person>(in_seq(age, {1, \"x\"}))",
             {"ERROR: Value 'x' cannot be compared with field age of "
              "class app::Person (trel::sint32, which compares with a number)"}},
            {"count <Point>(gt(x 1))",
             {"ERROR: Syntax error at column 20: expected ',', found '1'"}},
            {"request",
             {"ERROR: Syntax error at column 8: expected '<', found the end of the "
              "query"}},
            {"create index app::Person::address",
             {"ERROR: Field address of class app::Person cannot be "
              "queried or indexed: it holds an object of a class; compare one of its members, such as "
              "app::Person::address.number"}},
            // Refused by the server with "-f"; without it, by the shell before the question.
            {"modify index pattern=[ -f",
             {"ERROR: Invalid regular expression '[': Character set declaration "
              "starting with [ terminated prematurely - either no ] was found or the set had no content.  The error "
              "occurred while parsing the regular expression: '[>>>HERE>>>'."}},
            {"modify index pattern=[",
             {"ERROR: Invalid regular expression '[': Unexpected character within "
              "'[...]' in regular expression"}},
            {"select <Nowhere>()", {"ERROR: The database has no class Nowhere"}},
        });
}

TEST(ErrorLines, ASecondIndexOnAFieldNamesTheFieldOnce)
{
    // A database of its own: the index it makes would show in the others'
    // listings.
    const std::string& db = seeded("e_lines_index", 5);
    const auto r = run_lines(db, {"create index Point::y", "create index Point::y", "drop index Point::y -f"});
    std::vector<std::string> printed = printed_after_login(db, r);
    ASSERT_EQ(printed.size(), 2u) << r.output;
    // The index file is named by the index object's id.
    printed[0] = std::regex_replace(printed[0], std::regex("'[0-9a-f]{16}\\.fix'"), "'<id>.fix'");
    EXPECT_EQ(printed, (std::vector<std::string>{"ERROR: Field index exists "
                                                 "already (field Point::y, path '<id>.fix' )",
                                                 "Dropping indices."}));
    EXPECT_EQ(r.status, 1);
}

TEST(ErrorLines, PipedLinesRefusedRunNothingAndTheRestRuns)
{
    const std::string& db = seeded("e_lines", 5);
    // No given lines: the lines come through standard input after the password.
    const auto r = query_test::run_lines(db, {}, "selct <Point>()\ncount <Point>() -f=json\ncount <Point>()\n");
    EXPECT_EQ(printed_after_login(db, r),
              (std::vector<std::string>{"ERROR: unknown command 'selct'", "ERROR: count: unknown option '-f'", "5"}));
    EXPECT_EQ(r.status, 1);
}

// Each line says what happened and only that: nothing done is said before
// a refusal, a line that did nothing fails the run, and the query options
// do what help says they do.
TEST(ErrorLines, EachLineSaysWhatHappenedAndOnlyThat)
{
    const std::string& db = seeded("e_lines", 5);
    struct said_case {
        std::vector<std::string> lines;
        // Answers on standard input after the password.
        std::string input;
        // Printed after the login, with stored ids ranked ("#1").
        std::vector<std::string> printed;
        int status;
        bool logs_in = true;
    };
    const std::vector<said_case> cases{
        {{"print class Nope"}, "", {"ERROR: No class of the database matches 'Nope'."}, 1},
        {{"print class Point -sf=/tmp"},
         "",
         {"ERROR: print class: --cpp_separate_files is not supported; the classes are printed to the output (use "
          "'> file' to keep them)"},
         1},
        {{"drop index Point::nosuch -f"},
         "",
         {"ERROR: Field index not found: Point::nosuch"},
         1},
        // The question's answer is the end of the input: nothing is done.
        {{"rebuild index Point::nosuch"},
         "",
         {"rebuild the following indices:", "  Point::nosuch (not listed by the server)", "Cancel."},
         1},
        {{"modify index pattern=Poin. --cache_size=5"},
         "no\n",
         {"modify the following indices:", "  Point", "Cancel."},
         1},
        {{"rebuild all indices"}, "", {"Cancel."}, 1},
        // quit and exit end the given lines.
        {{"count <Point>()", "quit", "count <Point>()"}, "", {"5"}, 0},
        {{"exit", "print class Nope"}, "", {}, 0, false},
        // --max_objects is the most objects printed when nothing pages.
        {{"select <Point>() -o -m=2"}, "", {"#0", "#1"}, 0},
        {{"select <Point>() -o --max_objects=0", "count <Point>()"}, "", {"5"}, 0},
        // A yes|no option is off when "no".
        {{"select <Point>() --meta_data=no --object_ids=no -f=simple -m=1"}, "", {"#0 Point :  {0, 0, \"p0\"}"}, 0},
        {{"select <Point>() --meta_data=maybe"}, "", {"ERROR: select: --meta_data takes yes or no, not 'maybe'"}, 1},
    };
    for (const said_case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        const auto r = run_lines(db, c.lines, c.input);
        EXPECT_EQ(query_test::lines_of(query_test::ranked(db, printed_after_login_text(db, r, c.logs_in))), c.printed)
            << r.output;
        EXPECT_EQ(r.status, c.status);
    }
}

// Metadata ids print as every other id does: 16 hex digits, in quotes.
TEST(ErrorLines, MetadataIdsAreHexLikeEveryOtherId)
{
    const std::string& db = seeded("e_lines", 5);
    const auto ids = run_lines(db, {"select <Point>() -o -m=1"});
    const auto meta = run_lines(db, {"select <Point>() --meta_data -m=1"});
    const std::vector<std::string> id = printed_after_login(db, ids);
    ASSERT_EQ(id.size(), 1u) << ids.output;
    EXPECT_EQ(id[0].size(), 16u);
    const std::vector<std::string> line = printed_after_login(db, meta);
    ASSERT_EQ(line.size(), 1u) << meta.output;
    EXPECT_NE(line[0].find("\"object_id\": \"" + id[0] + "\""), std::string::npos) << line[0];
}

TEST(ErrorLines, OnTheServersDatabase)
{
    expect_lines("trel::server",
                 {
                     {"add user e_lines_user --pass=FFF", {"ERROR: add user: unknown option '--pass'"}},
                     {"modify user root -p=zzz",
                      {"ERROR: User 'root' was NOT modified: --property takes items <key>:<value> separated by "
                       "',' (the value <unset> clears the key), not 'zzz'"}},
                     {"server logs enable=error,loud",
                      {"ERROR: server logs: enable takes error, warning, info, trace, detail or database, not "
                       "'loud'"}},
                     // connect runs while connected too, and refuses as ever.
                     {"connect -P=0", {"ERROR: invalid port '0'"}},
                 });
    // The refused line added no user.
    const auto r = run_lines("trel::server", {"list users"});
    EXPECT_EQ(r.output.find("e_lines_user"), std::string::npos) << r.output;
}

TEST(ErrorLines, ARefusedConnectionSaysWhy)
{
    const shell_server_test::live_server& server = shared_server();
    const trel_runner shell;
    const std::string port = "-P=" + std::to_string(server.port());
    struct connect_case {
        std::vector<std::string> args;
        std::string input;
        std::string printed;
    };
    const std::vector<connect_case> cases{
        {{"e_lines_nosuch", "-u=root", "-h=127.0.0.1", port, "-p"},
         server.root_password() + "\n",
         trel_runner::logging_in(server, "e_lines_nosuch") +
             "ERROR: Database 'e_lines_nosuch' does not exist or user 'root' "
             "may not use it\n"},
        {{"-u=root", "-h=127.0.0.1", port, "-p"},
         "not the password\n",
         trel_runner::logging_in(server) + "ERROR: Login refused for user 'root': wrong password or unknown user\n"},
        {{"-u=e_lines_nobody", "-h=127.0.0.1", port, "--password="},
         "",
         "ERROR: Login refused for user 'e_lines_nobody': wrong password or unknown "
         "user\n"},
    };
    for (const connect_case& c : cases) {
        const auto r = shell.run(c.args, c.input);
        EXPECT_EQ(r.output, c.printed);
        EXPECT_EQ(r.status, 1);
    }
}

} // namespace error_lines_test
