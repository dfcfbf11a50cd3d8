// The index commands as trel runs them against a live treld, on databases
// the seeding program filled: create then list, the options as sent and as
// listed, modify, rebuild one and all, drop by name and by pattern with
// their questions, a class in a namespace, and refusals. Counts through the
// client library show that the data and the indexed queries stay as they
// were.

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/fetch_options.h"
#include "client/odb.h"
#include "rfx/objects/obj_ref.h"
#include "shell/tests/live_server.h"
#include "shell/tests/seed/seed.h"

namespace index_process_test {

using shell_server_test::live_server;
using shell_server_test::seed_database;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;

class IndexCommands : public ::testing::Test {
protected:
    // The test's own database, seeded.
    void seed(const std::string& name)
    {
        database = name;
        const auto seeded = seed_database(server, database);
        ASSERT_EQ(seeded.status, 0) << seeded.output;
    }
    // The lines run as root on the database, answers after them; the output
    // after the login line, with file paths (temporary directories and
    // object ids) shown as "<path>".
    std::string run(const std::string& lines)
    {
        const auto r = shell.run(trel_runner::login_args(server, database), server.root_password() + "\n" + lines);
        const std::string login = trel_runner::logging_in(server, database);
        EXPECT_EQ(r.output.compare(0, login.size(), login), 0) << r.output;
        static const std::regex path("File path: [^\n]*");
        return std::regex_replace(r.output.substr(std::min(login.size(), r.output.size())), path, "File path: <path>");
    }
    std::uint64_t count(const std::string& query)
    {
        auto db = server.root_client(database);
        return db->query(trel::obj_ref(), query, trel::fetch_options());
    }
    // What the seeded data answers through the field x of the points, and
    // through the age of the persons. (A query on a field without an index
    // makes one: the tests query fields they indexed, or query last.)
    void expect_points_answered() { EXPECT_EQ(count("count<Point>(gt(x, 19))"), 5u); }
    void expect_persons_answered()
    {
        EXPECT_EQ(count("count<app::Person>(gt(age, 40))"), 3u);
        EXPECT_EQ(count("count<app::Employee>(gt(age, 40))"), 2u);
    }

    live_server& server = shared_server();
    trel_runner shell;
    std::string database;
};

const std::string point_line = "Point [hashmap]: 25 objects, 40 bytes (40B): good\n";
const std::string person_line = "app::Person [hashmap]: 6 objects, 40 bytes (40B): good\n";
const std::string employee_line = "app::Employee [hashmap]: 2 objects, 40 bytes (40B): good\n";
// A class the seeded classes embed is a class of the database, with an
// index of its own that holds no objects.
const std::string address_line = "app::Address [hashmap]: 0 objects, 40 bytes (40B): good\n";
const std::string x_line = "Point::x (trel::sint32) [btree]: 25 entries, 12288 bytes (12kB): good\n";
const std::string age_line = "app::Person::age (trel::sint32) [btree]: 6 entries, 12288 bytes (12kB): good\n";
// An index on a member of a class is made for its subclasses as well.
const std::string employee_age_line =
    "app::Employee::app::Person::age (trel::sint32) [btree]: 2 entries, 12288 bytes (12kB): good\n";
const std::string defaults = "cache_size: 1000\nupdate_buffer_limit: 1000\nupdate_order: 2\n";

// Each line of the text behind the indent.
std::string indented(const std::string& indent, const std::string& text)
{
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        out += indent + text.substr(begin, end - begin + 1);
        begin = end + 1;
    }
    return out;
}

TEST_F(IndexCommands, CreatedIndicesAreListedWithTheirFiguresAndDetails)
{
    seed("ix_list");
    // Classes in byte order of their ids.
    EXPECT_EQ(run("list indices\n"), point_line + address_line + employee_line + person_line);
    EXPECT_EQ(run("create index Point::x\ncreate index app::Person::age\n"), "");
    EXPECT_EQ(run("list indices\n"), point_line + "  Field indices:\n  " + x_line + address_line + employee_line + person_line +
                                         "  Field indices:\n  " + age_line);
    const std::string class_figures = "  File path: <path>\n"
                                      "  Cache: 0, used: 0 update buffer: 0, used: 0\n"
                                      "  Block count: 0, index entries per block: 0, block size (bytes): 0\n";
    const std::string field_figures = "    File path: <path>\n"
                                      "    Cache: 1000, used: 1 update buffer: 0, used: 0\n"
                                      "    Block count: 2, index entries per block: 168, block size (bytes): 4096\n"
                                      "    Properties:\n" +
                                      indented("      ", defaults);
    EXPECT_EQ(run("list indices -a\n"), point_line + class_figures + "  Field indices:\n  " + x_line + field_figures +
                                            address_line + class_figures + employee_line + class_figures + "  Base classes: app::Person\n" +
                                            person_line + class_figures + "  Sub classes: app::Employee\n" +
                                            "  Field indices:\n  " + age_line + field_figures);
    // "-p" adds the properties only. The server sends the fields that match
    // the filter: a class id alone lists the class without them, a filter
    // of a field alone lists it without class line or heading.
    EXPECT_EQ(run("list indices Point -p\n"), point_line);
    EXPECT_EQ(run("list indices Point.* -p\n"),
              point_line + "  Field indices:\n  " + x_line + "    Properties:\n" + indented("      ", defaults));
    EXPECT_EQ(run("list indices Point::x -p\n"), x_line + "  Properties:\n" + indented("    ", defaults));
    EXPECT_EQ(run("list indices app::.* -b -s\n"), address_line + employee_line + "  Base classes: app::Person\n" + person_line +
                                                       "  Sub classes: app::Employee\n  Field indices:\n  " + age_line);
    // The whole id is matched: the last part of a namespaced id is not.
    EXPECT_EQ(run("list indices Person\nlist indices .*Person\n"), person_line);
    // The listing is written to the process's output, not into the file of
    // a redirection.
    EXPECT_EQ(run("list indices Point.* > listed.txt\n"), point_line + "  Field indices:\n  " + x_line);
    EXPECT_EQ(treld_test::read_file(shell.cwd / "listed.txt"), "");
    expect_points_answered();
    expect_persons_answered();
    EXPECT_EQ(run("list indices Point::x\n"), x_line);
}

TEST_F(IndexCommands, TheOptionsOfCreateAreTheOnesListed)
{
    seed("ix_options");
    const struct {
        const char* options;
        std::string properties; // empty: no properties block
    } cases[] = {
        {"", defaults},
        {" --cache_size=500", "cache_size: 500\nupdate_buffer_limit: 1000\nupdate_order: 2\n"},
        {" -cs=default", defaults},
        {" --update_buffer=default", "update_buffer_limit: 1000\n"},
        {" -f=12abc -u=after_commit", "update_buffer_limit: 12\nupdate_order: 1\n"},
        {" -u=within_commit -cs=4294967297", "cache_size: 1\nupdate_order: 2\n"},
        {" -p=cache_size:7,colour:red", "cache_size: 7\ncolour: red\nupdate_buffer_limit: 1000\nupdate_order: 2\n"},
        {" -cs=9 -p=cache_size:<unset>", "update_buffer_limit: 1000\nupdate_order: 2\n"},
        // Every field index is a B-tree.
        {" -t=hashmap", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string listed = "Point::y (trel::sint32) [btree]: 25 entries, 12288 bytes (12kB): good\n" +
                                   (c.properties.empty() ? "" : "  Properties:\n" + indented("    ", c.properties));
        EXPECT_EQ(run(std::string("create index Point::y") + c.options +
                      "\nlist indices Point::y -p\n"
                      "drop index Point::y -f\nlist indices Point::y\n"),
                  listed + "Dropping indices.\n");
    }
    // A number without digits, or a word outside the option's set, stops the
    // line before anything is sent.
    for (const auto& [options, error] : std::vector<std::pair<std::string, std::string>>{
             {" --cache_size=abc", "ERROR: --cache_size takes a number or default, not 'abc'"},
             {" --update_order=sometimes",
              "ERROR: create index: --update_order takes within_commit or after_commit, not 'sometimes'"},
             {" --index_type=bree", "ERROR: create index: --index_type takes btree or hashmap, not 'bree'"},
         }) {
        EXPECT_EQ(run("create index Point::y" + options + "\nlist indices Point::y\n"), error + "\n") << options;
    }
}

TEST_F(IndexCommands, ModifyChangesTheOptionsOfTheIndexNamedOrMatched)
{
    seed("ix_modify");
    ASSERT_EQ(run("create index Point::x\ncreate index Point::label\n"), "");
    EXPECT_EQ(run("modify index Point::x --cache_size=500 --force\nlist indices Point::x -p\n"),
              "Modifying indices.\n" + x_line +
                  "  Properties:\n    cache_size: 500\n    update_buffer_limit: 1000\n    update_order: 2\n");
    EXPECT_EQ(run("modify index Point::x -p=cache_size:<unset> -uo=after_commit -f\nlist indices Point::x -p\n"),
              "Modifying indices.\n" + x_line + "  Properties:\n    update_buffer_limit: 1000\n    update_order: 1\n");
    // The question lists the exact index; only "yes" goes on.
    EXPECT_EQ(run("modify index Point::x -cs=7\nno\nlist indices Point::x -p\n"),
              "modify the following indices:\n  Point::x\nCancel.\n" + x_line +
                  "  Properties:\n    update_buffer_limit: 1000\n    update_order: 1\n");
    EXPECT_EQ(run("modify index Point::x -ub=default -cs=7\nyes\nlist indices Point::x -p\n"),
              "modify the following indices:\n  Point::x\nModifying indices.\n" + x_line +
                  "  Properties:\n    cache_size: 7\n    update_buffer_limit: 1000\n    update_order: 1\n");
    // The pattern form lists the type and field indices it matches, prints
    // nothing of its own when done, and "Cancel." when declined.
    const std::string label_line = "Point::label (trel::string) [btree]: 25 entries, 12288 bytes (12kB): good\n";
    EXPECT_EQ(run("modify index pattern=Point.* -cs=42\nyes\nlist indices Point::.* -p\n"),
              "modify the following indices:\n  Point\n  Point::label\n  Point::x\n" + label_line +
                  "  Properties:\n    cache_size: 42\n    update_buffer_limit: 1000\n    update_order: 2\n" + x_line +
                  "  Properties:\n    cache_size: 42\n    update_buffer_limit: 1000\n    update_order: 1\n");
    EXPECT_EQ(run("modify index pattern=Point::.* -cs=1\n\nmodify index pattern=Point::x -cs=2 -f\n"
                  "list indices Point::x -p\n"),
              "modify the following indices:\n  Point::label\n  Point::x\nCancel.\n" + x_line +
                  "  Properties:\n    cache_size: 2\n    update_buffer_limit: 1000\n    update_order: 1\n");
    // An invalid pattern is reported before anything is sent.
    const std::string invalid = run("modify index pattern=(Point -cs=3\nlist indices Point::x -p\n");
    EXPECT_EQ(invalid.rfind("ERROR: Invalid regular expression '(Point': ", 0), 0u)
        << invalid;
    EXPECT_NE(invalid.find("cache_size: 2\n"), std::string::npos) << invalid;
    expect_points_answered();
}

TEST_F(IndexCommands, RebuildKeepsCountsAndQueriesAndAsksFirst)
{
    seed("ix_rebuild");
    ASSERT_EQ(run("create index Point::x\ncreate index Point::label\ncreate index app::Person::age\n"), "");
    EXPECT_EQ(run("rebuild index Point::x -f\n"), "Rebuilding indices.\nRebuilding indices done.\n");
    EXPECT_EQ(run("list indices Point::x\n"), x_line);
    expect_points_answered();
    expect_persons_answered();

    EXPECT_EQ(run("rebuild index Point::x\nyes\nrebuild index Point::label\nYes\n"),
              "rebuild the following indices:\n  Point::x\nRebuilding indices.\nRebuilding indices done.\n"
              "rebuild the following indices:\n  Point::label\nCancel.\n");
    // The pattern form lists field indices only (not the type index
    // "Point") and prints nothing of its own.
    EXPECT_EQ(run("rebuild index pattern=Point.*\nyes\n"),
              "rebuild the following indices:\n  Point::label\n  Point::x\n");
    expect_points_answered();
    expect_persons_answered();

    // Every index: only "yes" or --force.
    EXPECT_EQ(run("rebuild all indices\n\nrebuild all indices\ny\n"), "Cancel.\nCancel.\n");
    EXPECT_EQ(run("rebuild all indices\nyes\nrebuild all indices --force\n"),
              "Rebuilding all indices.\nRebuilding all indices done.\n"
              "Rebuilding all indices.\nRebuilding all indices done.\n");
    // The same indices over the same objects. (Right after a rebuild of
    // everything the server may report the files' sizes before their
    // blocks are written: the sizes are not compared.)
    static const std::regex size("[0-9]+ bytes \\([0-9A-Za-z]+\\)");
    const auto sizeless = [](const std::string& text) { return std::regex_replace(text, size, "<size>"); };
    EXPECT_EQ(sizeless(run("list indices\n")),
              sizeless(point_line +
                       "  Field indices:\n"
                       "  Point::label (trel::string) [btree]: 25 entries, 12288 bytes (12kB): good\n  " +
                       x_line + address_line + employee_line + "  Field indices:\n  " + employee_age_line + person_line +
                       "  Field indices:\n  " + age_line));
    expect_points_answered();
    expect_persons_answered();
}

TEST_F(IndexCommands, DropByNameAndByPatternAfterTheQuestion)
{
    seed("ix_drop");
    ASSERT_EQ(run("create index Point::x\ncreate index Point::y\ncreate index Point::label\n"), "");
    EXPECT_EQ(run("drop index Point::x\nno\nlist indices Point::x\n"),
              "delete the following indices:\n  Point::x\nCancel.\n" + x_line);
    EXPECT_EQ(run("drop index Point::x\nyes\nlist indices Point::x\n"),
              "delete the following indices:\n  Point::x\nDropping indices.\n");
    // The pattern form: the matching field indices; done, nothing of its
    // own, declined, "Cancel." as the name form.
    EXPECT_EQ(run("drop index pattern=Point::.*\n\nlist indices Point::y\n"),
              "delete the following indices:\n  Point::label\n  Point::y\nCancel.\n"
              "Point::y (trel::sint32) [btree]: 25 entries, 12288 bytes (12kB): good\n");
    EXPECT_EQ(run("drop index pattern=Point::.*\nyes\nlist indices Point\n"),
              "delete the following indices:\n  Point::label\n  Point::y\n" + point_line);
    expect_points_answered();
}

TEST_F(IndexCommands, AnIndexOfANamespacedClassIsReachedByItsName)
{
    seed("ix_namespace");
    EXPECT_EQ(run("create index app::Person::age -cs=5\nlist indices app::Person::age -p\n"),
              age_line + "  Properties:\n    cache_size: 5\n    update_buffer_limit: 1000\n    update_order: 2\n");
    EXPECT_EQ(run("modify index app::Person::age -cs=6\nyes\nlist indices app::Person::age -p\n"),
              "modify the following indices:\n  app::Person::age\nModifying indices.\n" + age_line +
                  "  Properties:\n    cache_size: 6\n    update_buffer_limit: 1000\n    update_order: 2\n");
    EXPECT_EQ(run("rebuild index app::Person::age\nyes\n"),
              "rebuild the following indices:\n  app::Person::age\nRebuilding indices.\nRebuilding indices done.\n");
    expect_persons_answered();
    // The derived class's own field, through the derived class.
    EXPECT_EQ(run("create index app::Employee::company\nlist indices app::Employee::company\n"),
              "app::Employee::company (trel::string) [btree]: 2 entries, 12288 bytes (12kB): good\n");
    EXPECT_EQ(run("drop index app::Person::age\nyes\ndrop index app::Employee::company -f\nlist indices app::.*\n"),
              "delete the following indices:\n  app::Person::age\nDropping indices.\nDropping indices.\n" +
                  address_line + employee_line + "  Field indices:\n  " + employee_age_line + person_line);
    // A base's member indexed for the subclass names both classes.
    EXPECT_EQ(run("drop index app::Employee::app::Person::age\nyes\nlist indices app::.*\n"),
              "delete the following indices:\n  app::Employee::app::Person::age\nDropping indices.\n" + address_line + employee_line +
                  person_line);
    expect_persons_answered();
}

TEST_F(IndexCommands, RefusalsPrintAnErrorLineAndNoSuccessLine)
{
    seed("ix_refused");
    ASSERT_EQ(run("create index Point::x\n"), "");
    const struct {
        const char* line;
        const char* then; // what the output holds after its ERROR line
    } cases[] = {
        {"create index Point::x\n", ""},
        {"create index Nowhere::x\n", ""},
        {"rebuild index Point::nothing -f\n", ""},
        {"drop index Point::nothing -f\n", ""},
        {"modify index Point::nothing -cs=3 -f\n", ""},
        {"list indices (\n", ""},
        {"drop index pattern=[ \n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = run(c.line);
        const std::size_t error = out.find("ERROR: ");
        ASSERT_NE(error, std::string::npos) << out;
        EXPECT_EQ(out.find("done"), std::string::npos) << out;
        EXPECT_EQ(out.find('\n', error) + 1, out.size()) << out;
    }
    // What was refused changed nothing.
    EXPECT_EQ(run("list indices Point::.* -p\n"), x_line + "  Properties:\n" + indented("    ", defaults));
    expect_points_answered();
}

} // namespace index_process_test
