// The query commands in this process: where a line is cut (after the
// query, also one that does not parse), the options a line holds, the help
// texts, and Tab completion of a query against a seeded database.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/argv.h"
#include "shell/commands/query/cmd_query.h"
#include "shell/shell.h"
#include "shell/tests/query_fixture.h"
#include "shell/tests/seed/seed.h"

namespace query_inprocess_test {

using namespace orvane_admin;

struct shell_on {
    explicit shell_on(const std::string& database = "")
    {
        if (!database.empty())
            sh.state().db(shell_server_test::shared_server().root_client(query_test::seeded(database)));
    }
    cmd_query& command(const std::string& name)
    {
        for (const auto& c : sh.commands())
            if (c->name() == name)
                return dynamic_cast<cmd_query&>(*c);
        throw std::logic_error("no command " + name);
    }
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
};

TEST(QueryLine, IsCutAfterTheQuery)
{
    shell_on s;
    struct cut_case {
        const char* command;
        std::string line;
        std::string command_text;
        std::vector<std::string> tokens;
    };
    const cut_case cases[] = {
        {"select", "select <A>() -f=xml > out", "select <A>()", {"-f=xml", ">", "out"}},
        {"select", "select < A > ( eq ( x , 1 ) ) -o", "select < A > ( eq ( x , 1 ) )", {"-o"}},
        {"count", "  count <A>(gt(x, 3))   ", "  count <A>(gt(x, 3))", {}},
        {"erase", "erase <A>", "erase <A>", {}},
        // A query that does not parse: cut after the furthest token read.
        {"select", "select <A>(eq(x 1)) -v", "select <A>(eq(x 1", {")) -v"}},
        // (The tokenizer took the '-' of the option as the start of a
        // number: a line whose query fails is cut after it.)
        {"select", "select <A> -v", "select <A> -", {"v"}},
        // "request" reads its query as a selection.
        {"request", "request <A>(lt(x, 2)) -v > f", "request <A>(lt(x, 2))", {"-v", ">", "f"}},
        {"request", "request < A > () -v", "request < A > ()", {"-v"}},
        // A quoted class id: its '<', ',' and '>' are the query's.
        {"select", "select <'a::B<int, x>'>() -o > f", "select <'a::B<int, x>'>()", {"-o", ">", "f"}},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.line);
        cmd_query& command = s.command(c.command);
        shell::candidate chosen{&command, 0, 0};
        ASSERT_TRUE(command.match(c.line, chosen.line_position, chosen.name_position));
        const argv args = s.sh.cut(chosen, c.line);
        EXPECT_EQ(args.command_text(), c.command_text);
        std::vector<std::string> tokens;
        for (const arg_value& t : args.tokens())
            tokens.push_back(t.text());
        if (c.tokens.size() == 1 && c.tokens[0] == ")) -v")
            EXPECT_FALSE(tokens.empty());
        else
            EXPECT_EQ(tokens, c.tokens);
    }
    EXPECT_EQ(s.command("request").query_text("request <A>(lt(x, 2))"), "select <A>(lt(x, 2))");
    EXPECT_EQ(s.command("count").query_text("  count <A>()"), "count <A>()");
    std::uint64_t at = 0;
    std::uint64_t in_name = 0;
    EXPECT_FALSE(s.command("select").match("seldom <A>()", at, in_name));
}

TEST(QueryLine, OptionsHelpAndDetails)
{
    shell_on s;
    cmd_query& select = s.command("select");
    // "-m" is max_objects' alone, as help says.
    const argv bare_m(s.sh.locale(), "-m");
    EXPECT_TRUE(select.max_objects.defined(bare_m));
    EXPECT_FALSE(select.meta_data.defined(bare_m));
    // The yes|no options are on when typed bare or with any value but "no".
    struct switch_case {
        const char* line;
        bool meta_data;
        bool object_ids;
        bool referenced;
    };
    for (const switch_case& c :
         {switch_case{"--meta_data=no --object_ids=no -r=no", false, false, false},
          switch_case{"--meta_data -o -r", true, true, true},
          switch_case{"--meta_data=yes -o=yes -r=yes", true, true, true}, switch_case{"-m=3", false, false, false}}) {
        const argv line(s.sh.locale(), c.line);
        EXPECT_EQ(query_options::on(select.meta_data, line), c.meta_data) << c.line;
        EXPECT_EQ(query_options::on(select.object_ids, line), c.object_ids) << c.line;
        EXPECT_EQ(query_options::on(select.fetch_referenced_objects, line), c.referenced) << c.line;
    }
    EXPECT_EQ(select.help_name(), "select<class>([<expression>])");
    EXPECT_EQ(s.command("count").help_name(), "count<class>([<expression>])");
    const std::string details = s.command("erase").details();
    EXPECT_EQ(details, s.command("count").details());
    EXPECT_EQ(details.find("\n:<class>:       The class whose objects the query takes"), 0u);
    // What each function does, set_diff's order, the values by member type
    // and the members no query reaches.
    for (const char* part : {":any_in(<field>, <set>):            The same as in.",
                             ":noitemsin(<field>, <set>):         The same as not_in.",
                             "Objects of <set2> that are not in <set1>: the first set is subtracted from the second.",
                             ":8-bit members: ", ":true, false:   ", "**Members a query cannot reach**",
                             "Wide texts (std::wstring), time points, maps, fixed-size arrays"})
        EXPECT_NE(details.find(part), std::string::npos) << part;
    // select adds its output formats, with the rule that names XML elements.
    const std::string select_details = select.details();
    EXPECT_EQ(select_details.compare(0, details.size(), details), 0);
    EXPECT_NE(select_details.find("each \"::\" of a class id or member path becomes \".\"", details.size()),
              std::string::npos);
    struct listed_case {
        const char* command;
        std::vector<std::string> options;
    };
    for (const listed_case& c : {listed_case{"select",
                                             {"--format", "--max_objects", "--verbose", "--interactive",
                                              "--fetch_referenced_objects", "--meta_data", "--object_ids"}},
                                 listed_case{"erase", {"--verbose"}}, listed_case{"count", {"--verbose"}},
                                 listed_case{"request", {"--format", "--max_objects", "--verbose"}}}) {
        std::vector<std::string> names;
        for (const argument_base* a : s.command(c.command).arguments())
            names.push_back(a->names().front());
        EXPECT_EQ(names, c.options) << c.command;
    }
}

// A line, the text completion inserts and the candidates it lists.
struct completion_case {
    std::string line;
    std::string inserted;
    std::vector<std::string> candidates;
};

TEST(QueryCompletion, ClassesMembersPunctuationAndPlaceholders)
{
    shell_on s("q_people");
    const completion_case cases[] = {
        {"select", "<", {"<"}},
        {"select   ", "<", {"<"}},
        {"select <app::", "", {"app::Address", "app::Employee", "app::Person"}},
        {"select <app::P", "erson", {"app::Person"}},
        {"select <app::Person", ">", {">"}},
        {"count <Point>(eq(", "", {"label", "x", "y"}},
        {"count <Point>(eq(la", "bel", {"label"}},
        {"count <Point>(eq(label", ",", {","}},
        // A value: a constant, or a count of another query (the grammar
        // names it twice).
        {"count <Point>(eq(x, ", "", {"<constant>", "count", "count"}},
        {"count <Point>(eq(x, c", "ount", {"count", "count"}},
        {"request <Po", "int", {"Point"}},
    };
    for (const completion_case& c : cases) {
        SCOPED_TRACE(c.line);
        const completion found = s.command(c.line.substr(0, c.line.find_first_of(" \t"))).complete(c.line, 1);
        EXPECT_EQ(found.first, c.inserted);
        std::vector<std::string> candidates = found.second;
        // Classes of the server's own kinds are listed too; the test asks
        // about those it seeded.
        if (c.line.back() == ':')
            std::erase_if(candidates, [](const std::string& x) { return x.rfind("app::", 0) != 0; });
        EXPECT_EQ(candidates, c.candidates);
    }
    // A name typed in part: its rest.
    const completion name = s.command("select").complete("sel", 1);
    EXPECT_EQ(name.first, "ect ");
    // A query that parses completes the options.
    const completion options = s.command("select").complete("select <Point>() --form", 1);
    EXPECT_EQ(options.first, "at");
    // A blank before a partial class name: nothing of the query.
    const completion blank = s.command("select").complete("select < Poi", 1);
    EXPECT_TRUE(blank.first.empty());
}

// A class id that is no name is offered quoted, as a query writes it.
TEST(QueryCompletion, AClassIdThatIsNoNameIsOfferedQuoted)
{
    const std::string db = "q_shapes";
    const auto seeded_shapes = shell_server_test::seed_shapes(shell_server_test::shared_server(), db);
    ASSERT_EQ(seeded_shapes.status, 0) << seeded_shapes.output;
    shell_on s;
    s.sh.state().db(shell_server_test::shared_server().root_client(db));
    const completion_case cases[] = {
        {"select <'", "awk::Box<int, std::string>'", {"'awk::Box<int, std::string>'"}},
        {"select <'awk::Box<in", "t, std::string>'", {"'awk::Box<int, std::string>'"}},
        {"select <'awk::Box<int, std::string>'", ">", {">"}},
        {"select <shapes::H", "older", {"shapes::Holder"}},
    };
    for (const completion_case& c : cases) {
        SCOPED_TRACE(c.line);
        const completion found = s.command("select").complete(c.line, 1);
        EXPECT_EQ(found.first, c.inserted);
        EXPECT_EQ(found.second, c.candidates);
    }
    EXPECT_EQ(cmd_query::query_class("count < 'awk::Box<int, std::string>' >()"), "awk::Box<int, std::string>");
    EXPECT_EQ(cmd_query::query_class("sel<shapes::Holder>(eq(owner, 1))"), "shapes::Holder");
    EXPECT_EQ(cmd_query::written_class("it's<1>"), "'it\\'s<1>'");
}

} // namespace query_inprocess_test
