// select, count, erase and request as a process against a live treld, on
// databases the seeding program filled: each format and form against its
// golden, the JSON, metadata and XML lines through python3's parsers, a
// query's '<' and '>' kept from redirection, more than a server batch of
// results each printed once, referenced objects, and paging with the
// answers on standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "shell/tests/query_fixture.h"
#include "shell/tests/seed/seed.h"

namespace query_process_test {

using query_test::expect_golden;
using query_test::lines_of;
using query_test::login_line;
using query_test::python;
using query_test::ranked;
using query_test::run_lines;
using query_test::seeded;

// The output after the login line, which must come first.
std::string after_login(const std::string& database, const treld_test::finished& r)
{
    const std::string first = login_line(database);
    EXPECT_EQ(r.output.compare(0, first.size(), first), 0) << r.output;
    return r.output.size() >= first.size() ? r.output.substr(first.size()) : r.output;
}

TEST(QueryCommands, EachFormatAndFormAgainstItsGolden)
{
    const std::string& db = seeded("q_people");
    struct golden_case {
        const char* file;
        const char* line;
    };
    const golden_case cases[] = {
        {"persons.json.txt", "select <app::Person>()"},
        {"persons.simple.txt", "select <app::Person>() -f=simple"},
        {"persons.list.txt", "select <app::Person>() --format=list"},
        {"persons.xml.txt", "select <app::Person>() -f=xml"},
        {"persons.ids.txt", "select <app::Person>() -o"},
        {"employees_by_age.simple.txt", "select <app::Person>(gt(age, 45)) -f=simple"},
        {"points_below_3.ids.txt", "select <Point>(lt(x, 3)) -f=simple --object_ids=yes"},
    };
    for (const golden_case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = run_lines(db, {c.line});
        expect_golden(c.file, ranked(db, after_login(db, r)));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(QueryCommands, JsonAndMetadataLinesAreJsonAndXmlLinesAreXml)
{
    const std::string& db = seeded("q_people");
    const std::string check_json = R"(
import json, sys
n = 0
for line in sys.stdin.read().splitlines()[1:]:
    v = json.loads(line)
    n += 1
print(n))";
    const auto objects = run_lines(db, {"select <app::Person>()"});
    const auto checked = python(check_json, objects.output);
    EXPECT_EQ(checked.output, "6\n") << objects.output;

    // The metadata form: every field, the ids of the objects the
    // persons refer to, the stored version and transaction, no times.
    const auto meta = run_lines(db, {"select <app::Person>() --meta_data"});
    const std::string check_meta = R"(
import json, sys
lines = sys.stdin.read().splitlines()[1:]
keys = ['class', 'object_id', 'object_version', 'transaction_id', 'deleted', 'atime', 'mtime', 'ctime', 'dtime',
        'referenced_objects']
refs = 0
for line in lines:
    v = json.loads(line)
    assert list(v.keys()) == keys, v.keys()
    assert v['class'] in ('app::Person', 'app::Employee'), v['class']
    # Ids as every output has them: 16 hex digits, in quotes.
    for i in [v['object_id']] + v['referenced_objects']:
        assert len(i) == 16 and int(i, 16) > 0, i
    assert v['deleted'] is False
    # The store keeps no times: none is made up.
    for t in ('atime', 'mtime', 'ctime', 'dtime'):
        assert v[t] is None, v[t]
    assert v['object_version'] >= 0 and v['transaction_id'] > 0, v
    refs += len(v['referenced_objects'])
print(len(lines), refs))";
    const auto meta_checked = python(check_meta, meta.output);
    // The metadata form wins over the ids form.
    const auto both = run_lines(db, {"select <Point>(lt(x, 3)) -o --meta_data"});
    for (const std::string& line : lines_of(after_login(db, both)))
        EXPECT_EQ(line.find("{\"class\": \"Point\", \"object_id\": \""), 0u) << line;
    EXPECT_EQ(lines_of(after_login(db, both)).size(), 3u);
    // The referenced objects are those pointed to: Ada's, Bob's and Eve's
    // best friends.
    EXPECT_EQ(meta_checked.output, "6 3\n") << meta.output;

    // The xml lines inside one root element, read by a parser that
    // processes namespaces; one line holds a line feed of a string value,
    // written as a character reference.
    const auto xml = run_lines(db, {"select <app::Person>() -f=xml", "select <Point>() -f=xml"});
    const std::string check_xml = R"(
import sys, xml.dom.minidom
lines = sys.stdin.read().split('\n')[1:-1]
names = []
for line in lines:
    root = xml.dom.minidom.parseString('<root>' + line + '</root>').documentElement
    for obj in root.childNodes:
        names.append((obj.localName, len(obj.getAttributeNS('urn:trel', 'objectid'))))
print(len(lines), len(names), sorted(set(names))))";
    const auto xml_checked = python(check_xml, xml.output);
    EXPECT_EQ(xml_checked.output, "31 31 [('Point', 16), ('app.Employee', 16), ('app.Person', 16)]\n")
        << xml.output << xml_checked.output;
}

TEST(QueryCommands, CountEraseRequestAndTheirStatistics)
{
    const std::string& db = seeded("q_erase", 30);
    const auto r = run_lines(db, {"count <Point>()", "count <Point>(lt(x, 10)) -v", "erase <Point>(lt(x, 10))",
                                  "count <Point>()", "erase <Point>(lt(x, 15)) --verbose",
                                  "request <Point>(gte(x, 20)) -v", "request <Point>()", "count <app::Person>()"});
    const std::vector<std::string> lines = lines_of(after_login(db, r));
    ASSERT_EQ(lines.size(), 7u) << r.output;
    EXPECT_EQ(lines[0], "30");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Found 10 objects in 0s [0-9]+ms\\."))) << lines[1];
    EXPECT_EQ(lines[2], "10");
    // "erase" without --verbose prints nothing.
    EXPECT_EQ(lines[3], "20");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("Erased 5 objects in 0s [0-9]+ms\\."))) << lines[4];
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("Found 10 objects in 0s [0-9]+ms\\."))) << lines[5];
    // "request" without --verbose prints nothing either.
    EXPECT_EQ(lines[6], "6");
    auto client = shell_server_test::shared_server().root_client(db);
    EXPECT_EQ(client->count("Point"), 15u);
}

TEST(QueryCommands, ASyntaxErrorIsOneErrorReportAndTheNextLineRuns)
{
    const std::string& db = seeded("q_people");
    const auto r = run_lines(db, {"select <app::Person>(eq(age 20))", "count <app::Person>(eq(age, 20))"});
    const std::string out = after_login(db, r);
    EXPECT_EQ(out.find("ERROR: Syntax error at column 29: expected ',', found '20'\n"),
              0u)
        << out;
    EXPECT_EQ(out.find("ERROR:", 1), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "1\n") << out;
    // A failed line sets the status of a scripted run.
    EXPECT_EQ(r.status, 1);
}

// Members holding an object id print its 16 hexadecimal digits in every
// format and are compared with them; a class id that is no name is
// selected quoted, and unquoted the refusal says how to write it; members
// no query reaches are refused by name.
TEST(QueryCommands, IdMembersAreHexQuotedClassIdsSelectAndUnreachableMembersAreRefused)
{
    const std::string db = "q_shapes";
    const auto seeded_shapes = shell_server_test::seed_shapes(shell_server_test::shared_server(), db);
    ASSERT_EQ(seeded_shapes.status, 0) << seeded_shapes.output;
    for (const char* format : {"json", "list", "simple", "xml"}) {
        SCOPED_TRACE(format);
        const std::string out = after_login(db, run_lines(db, {std::string("select <shapes::Holder>() -f=") + format}));
        EXPECT_NE(out.find("0000000000001234"), std::string::npos) << out;
        EXPECT_EQ(out.find("_id"), std::string::npos) << out;
        EXPECT_EQ(out.find("4660"), std::string::npos) << "0x1234 in decimal: " << out;
    }
    const auto r = run_lines(db, {"count <shapes::Holder>(eq(owner, '0000000000001234'))",
                                  "count <shapes::Holder>(gt(owner, 1234))",
                                  "count <'awk::Box<int, std::string>'>()",
                                  "select <\"awk::Box<int, std::string>\">() -f=simple",
                                  "count <awk::Box<int, std::string>>()",
                                  "count <shapes::Holder>(eq(parts, 1))",
                                  "create index shapes::Holder::by_number"});
    const std::vector<std::string> lines = lines_of(after_login(db, r));
    ASSERT_EQ(lines.size(), 7u) << r.output;
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(lines[2], "1");
    EXPECT_NE(lines[3].find(" awk::Box<int, std::string> :  {7}"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "ERROR: Syntax error at column 16: expected '>', found '<' (a "
                        "class id that is no name is written quoted: select<'app::Box<int, std::string>'>())");
    EXPECT_EQ(lines[5], "ERROR: Field parts of class shapes::Holder cannot "
                        "be queried or indexed: it is a container of objects of a class, whose members queries and "
                        "indices do not reach");
    EXPECT_EQ(lines[6], "ERROR: Field by_number of class shapes::Holder "
                        "cannot be queried or indexed: it is a map, whose entries queries and indices do not reach");
}

// Typed lines (piped, so not at a terminal) are the ones whose '<' and
// '>' tokens redirect: those of the query never do, those after it do.
TEST(QueryCommands, AQuerysAngleBracketsAreNeverRedirections)
{
    const std::string& db = seeded("q_people");
    const trel::testkit::temp_dir dir;
    const std::string file = dir / "count.txt";
    shell_server_test::trel_runner shell;
    const auto r = shell.run(shell_server_test::trel_runner::login_args(shell_server_test::shared_server(), db),
                             shell_server_test::shared_server().root_password() + "\n" +
                                 "count < app::Person > ( gt ( age , 30 ) )\n" +
                                 "count <app::Person>(gt(age, 30)) > " + file + "\n" +
                                 "select < Point > ( lt ( x , 2 ) ) -o > " + file + ".ids\n");
    EXPECT_EQ(after_login(db, r), "4\n");
    EXPECT_EQ(treld_test::read_file(file), "4\n");
    EXPECT_EQ(lines_of(treld_test::read_file(file + ".ids")).size(), 2u);
    // No file was made of a query's bracket or parenthesis.
    for (const char* stray : {"(", "app::Person", "( gt ( age , 30 ) )"})
        EXPECT_FALSE(std::ifstream(shell.cwd / stray).good()) << stray;
}

TEST(QueryCommands, MoreThanAServerBatchIsPrintedOnceEach)
{
    const std::uint64_t points = 10050;
    const std::string& db = seeded("q_many", points);
    struct form {
        const char* line;
        std::size_t width; // of the id at the start of each line
    };
    for (const form f : {form{"select <Point>() -o", 16}, form{"select <Point>() -f=simple", 16}}) {
        SCOPED_TRACE(f.line);
        const auto r = run_lines(db, {f.line});
        const std::vector<std::string> lines = lines_of(after_login(db, r));
        std::set<std::string> ids;
        for (const std::string& line : lines)
            ids.insert(line.substr(0, f.width));
        EXPECT_EQ(lines.size(), points);
        EXPECT_EQ(ids.size(), points);
    }
}

// With the referenced objects fetched along, every selected object is
// printed and so is each object they point to: the run ends by what the
// server sends, not when as many results as were selected have been
// printed (Cleo, whom Eve points to, comes before Eve and Finn).
TEST(QueryCommands, ReferencedObjectsComeAlongAndEverySelectedObjectIsPrinted)
{
    const std::string& db = seeded("q_people");
    struct referenced_case {
        const char* line;
        std::vector<std::string> names;
    };
    const referenced_case cases[] = {
        {"select <app::Person>(gt(age, 45)) -r -f=simple", {"Cleo", "Eve", "Finn"}},
        {"select <app::Person>(eq(name, \"Ada\")) -r -f=simple", {"Ada", "Bob"}},
        {"select <app::Person>(eq(name, \"Ada\")) -f=simple", {"Ada"}},
        {"select <app::Person>(gt(age, 45)) -r -f=simple -i=yes --max_objects=1", {"Cleo", "Eve", "Finn"}},
    };
    for (const referenced_case& c : cases) {
        SCOPED_TRACE(c.line);
        // Answers for a paged run: go on after each page.
        const auto r = run_lines(db, {c.line}, "c\nc\nc\nc\n");
        std::vector<std::string> names;
        for (const std::string& line : lines_of(after_login(db, r))) {
            const std::size_t open = line.find("{\"");
            ASSERT_NE(open, std::string::npos) << line;
            names.push_back(line.substr(open + 2, line.find('"', open + 2) - open - 2));
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << r.output;
    }
}

// Paging in a scripted run: -i=yes asks, and the answers come from
// standard input.
TEST(QueryCommands, ScriptedPagingTakesItsAnswersFromStandardInput)
{
    const std::string& db = seeded("q_people");
    struct paging_case {
        const char* what;
        const char* line;
        const char* answers;
        std::size_t printed;
    };
    const paging_case cases[] = {
        {"q stops", "select <Point>() -o -i=yes", "q\n", 20},
        {"Enter goes on by one", "select <Point>() -o -i=yes", "\nq\n", 21},
        {"c goes on by one", "select <Point>() -o -i=yes", "c\nc\nq\n", 22},
        {"a prints the rest", "select <Point>() -o -i=yes", "a\n", 25},
        {"a number is the next page", "select <Point>() -o -i=yes", "3\nq\n", 23},
        {"0 asks after each", "select <Point>() -o -i=yes", "0\nq\n", 21},
        {"a word asks again", "select <Point>() -o -i=yes", "go\n q\nq\n", 20},
        {"the end of input stops", "select <Point>() -o -i=yes", "", 20},
        {"a smaller page", "select <Point>() -o -i=yes --max_objects=5", "q\n", 5},
        {"no: no questions", "select <Point>() -o -i=no", "q\n", 25},
        {"not asked for: no questions", "select <Point>() -o", "q\n", 25},
        {"20 or fewer: no question", "select <Point>(lt(x, 20)) -o -i=yes", "q\n", 20},
    };
    for (const paging_case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_lines(db, {c.line}, c.answers);
        EXPECT_EQ(lines_of(after_login(db, r)).size(), c.printed) << r.output;
    }
}

} // namespace query_process_test
