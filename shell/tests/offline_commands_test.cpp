// The commands that need no server, run as the program trel: config with
// its settings file in a temporary home, help in its texts, JSON and pages
// (against the golden texts in golden/), and version.
#include <gtest/gtest.h>

#include <sys/stat.h>

// The JSON parser still reaches Boost.Bind's global placeholders; asking for
// them by name keeps its deprecation note out of the build.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace offline_cases {

// The commands of the program, by their class name and their name.
struct offline_command {
    // The command's key under "commands" in the JSON help, and the stem of its golden texts:
    // cmd_exit.txt for the page "help" prints, cmd_exit.rst for the page "--help --all" makes.
    std::string class_name;
    // What is typed after "help". A name of several words is passed as a single argument when the
    // line is given after "--".
    std::string name;
};
// The order matters: the JSON keys and the joined pages are compared in this sequence. A command
// added to trel needs its entry at the matching place here, together with a .txt and a .rst golden
// text.
const std::vector<offline_command> program_commands{
    {"cmd_exit", "exit"},
    {"cmd_quit", "quit"},
    {"cmd_connect", "connect"},
    {"cmd_add_group", "add group"},
    {"cmd_modify_group", "modify group"},
    {"cmd_drop_group", "drop group"},
    {"cmd_add_user", "add user"},
    {"cmd_modify_user", "modify user"},
    {"cmd_drop_user", "drop user"},
    {"cmd_create_database", "create database"},
    {"cmd_modify_database", "modify database"},
    {"cmd_create_index", "create index"},
    {"cmd_rebuild_index", "rebuild index"},
    {"cmd_rebuild_all_indices", "rebuild all indices"},
    {"cmd_modify_index", "modify index"},
    {"cmd_drop_index", "drop index"},
    {"cmd_drop_database", "drop database"},
    {"cmd_list_users", "list users"},
    {"cmd_list_groups", "list groups"},
    {"cmd_list_databases", "list databases"},
    {"cmd_list_indices", "list indices"},
    {"cmd_dbconfig_list", "dbconfig list"},
    {"cmd_help", "help"},
    {"cmd_version", "version"},
    {"cmd_select", "select"},
    {"cmd_erase", "erase"},
    {"cmd_request", "request"},
    {"cmd_count", "count"},
    {"cmd_list_classes", "list classes"},
    {"cmd_print_class", "print class"},
    {"cmd_set_password", "set password"},
    {"cmd_restore", "restore"},
    {"cmd_backup", "backup"},
    {"cmd_config", "config"},
    {"cmd_server_logs", "server logs"},
};

// The path starts at the source directory, so the texts are found whatever directory the test
// program runs in.
std::string golden(const std::string& name)
{
    return treld_test::read_file(trel::testkit::source_dir() + "/shell/tests/golden/" + name);
}

// The permission bits as four octal digits, so that a failed comparison reads like a chmod mode. A
// regular file of mode 0100600 masked with 07777 gives "0600"; a path that stat cannot read gives
// "missing", which equals no mode.
std::string file_mode_text(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
    return text;
}

// GoogleTest builds a new fixture for each test, so a test begins with its own home and working
// directory. Runs within one test share both, which lets a later run read the settings an earlier
// one stored.
class Offline : public ::testing::Test {
protected:
    // Arguments go to the command line and `input` is piped in. Lines to execute can come by
    // either way: after a "--" argument, or as lines of the input.
    treld_test::finished trel(const std::vector<std::string>& args, const std::string& input = "")
    {
        return trel_in(home.path(), args, input);
    }
    // For tests that need a home other than the fixture's; an empty `home_dir` stands for having
    // no home. The working directory stays `cwd`, which is where relative redirections such as ">
    // page.txt" are looked for.
    treld_test::finished trel_in(const std::string& home_dir, const std::vector<std::string>& args,
                                 const std::string& input = "")
    {
        std::vector<std::string> all{TREL_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        return treld_test::run(all, home_dir, cwd.path(), input);
    }
    // Refers to the fixture's home, even after a run that trel_in gave a different one.
    std::string settings() const { return home / ".trel_config"; }

    trel::testkit::temp_dir home;
    trel::testkit::temp_dir cwd;
};

TEST_F(Offline, ConfigSetGetAndListRoundTripThroughTheSettingsFile)
{
    // Two lines in one run, each introduced by its own "--". They are set in the order
    // log_object_ids, default_user, but the file is expected sorted by name.
    const auto set = trel({"--", "config", "set", "log_object_ids", "true", "--", "config", "set", "default_user",
                           "ann"});
    EXPECT_EQ(set.output, "");
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(treld_test::read_file(settings()), "default_user: ann\nlog_object_ids: true\n");
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(file_mode_text(settings()), "0600");

    // A later run reads the file.
    const auto read = trel({}, "config list\nconfig get log_object_ids\nconfig get default_user\nconfig get other\n"
                               "config\nconfig bogus x y\nconfig set custom x\nconfig list\n");
    EXPECT_EQ(read.output, "default_user: ann\nlog_object_ids: true\ntrue\nann\n"
                           "ERROR: config get: 'other' is not set\n"
                           "ERROR: config: command takes set, get or list, not 'bogus'\n"
                           "custom: x\ndefault_user: ann\nlog_object_ids: true\n");
    // The failed lines in the middle do not stop the run: the later set and list still take
    // effect, yet the status is 1.
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(treld_test::read_file(settings()), "custom: x\ndefault_user: ann\nlog_object_ids: true\n");
    EXPECT_EQ(trel({"--", "config", "get", "custom"}).output, "x\n");
}

// A set without its name or value stores nothing and fails the line; what
// the file holds is listed as text, its control characters as '?', and
// never sent to the terminal.
TEST_F(Offline, ConfigSetNeedsNameAndValueAndListingsShowControlsAsText)
{
    {
        // The literal is split after \x07 because a hex escape takes every hex digit that follows,
        // and "b" is one. The temporary stream closes at the end of the statement, so the text is
        // on disk before trel starts.
        std::ofstream(settings()) << "bell: a\x07"
                                     "b\ntitle: \x1b]0;owned\x07\nz\x1b[31m: red\n";
    }
    struct config_case {
        std::string line;
        std::string printed;
        int status;
    };
    // The control character alone is replaced and the printable rest of its sequence stays: ESC
    // "]0;owned" BEL is shown as "?]0;owned?". Names are treated like values, as the "z?[31m"
    // entry of the listing shows.
    const std::vector<config_case> cases{
        {"config set", "ERROR: config set needs a variable name and a value\n", 1},
        {"config set custom", "ERROR: config set custom needs a value\n", 1},
        {"config get bell", "a?b\n", 0},
        {"config get title", "?]0;owned?\n", 0},
        {"config get nosuch", "ERROR: config get: 'nosuch' is not set\n", 1},
        {"config get", "ERROR: config get needs a variable name\n", 1},
        {"config list", "bell: a?b\ntitle: ?]0;owned?\nz?[31m: red\n", 0},
    };
    // Compared after every case, so neither a refused set nor a listing may rewrite the file, not
    // even to replace its control characters.
    const std::string before = treld_test::read_file(settings());
    for (const config_case& c : cases) {
        const auto r = trel({}, c.line + "\n");
        EXPECT_EQ(r.output, c.printed) << c.line;
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(treld_test::read_file(settings()), before) << c.line;
    }
}

// The listing arrives on the program's own output in spite of the ">", and the target reads as
// empty.
TEST_F(Offline, ConfigMessagesAreNotRedirected)
{
    trel({"--", "config", "set", "a", "b"});
    const auto r = trel({}, "config list > listed\n");
    EXPECT_EQ(r.output, "a: b\n");
    EXPECT_EQ(treld_test::read_file(cwd / "listed"), "");
}

// The stored value is false, so a line that managed to smuggle in "log_object_ids: true" would
// show up in the comparison of the file.
TEST_F(Offline, RefusedNamesAndValuesLeaveTheFileUnchanged)
{
    trel({"--", "config", "set", "log_object_ids", "false"});
    const std::string before = treld_test::read_file(settings());
    // "\\n" reaches trel as a backslash and an n, so each entry remains one input line. A real
    // newline would split it in two and upset the count of errors below.
    const std::vector<std::string> lines{
        "config set a:b x",
        "config set x a\\nlog_object_ids: true",
        "config set x a\x1b[2Jb",
        "config set a\\nlog_object_ids true",
        "config set \x1b]0;t\x07 v",
    };
    std::string input;
    for (const std::string& line : lines)
        input += line + "\n";
    const auto r = trel({}, input);
    EXPECT_EQ(r.status, 1);
    std::istringstream output(r.output);
    // Counts output lines while checking that each is an ERROR line; equality with the number of
    // inputs then means one message for each refused line and nothing else.
    std::size_t errors = 0;
    for (std::string line; std::getline(output, line); ++errors)
        EXPECT_EQ(line.rfind("ERROR: ", 0), 0u) << line;
    EXPECT_EQ(errors, lines.size()) << r.output;
    EXPECT_EQ(treld_test::read_file(settings()), before);
}

TEST_F(Offline, AHomeThatCannotHoldTheFileGivesAnErrorLine)
{
    {
        std::ofstream(cwd / "plain") << "a file\n";
    }
    // A regular file as home makes the path below it fail with "Not a directory", whatever the
    // permissions of the user running the tests.
    const std::string file_home = cwd / "plain";
    const auto blocked = trel_in(file_home, {"--", "config", "set", "a", "b"});
    EXPECT_EQ(blocked.output, "ERROR: cannot write " + file_home + "/.trel_config: Not a directory\n");
    EXPECT_EQ(blocked.status, 1);

    // A home that does not exist is reported, not created.
    const auto missing = trel_in(cwd / "gone", {"--", "config", "set", "a", "b"});
    // "/" binds tighter than "+", so cwd / "gone" is joined into a path first and the texts are
    // added around it.
    EXPECT_EQ(missing.output, "ERROR: cannot write " + cwd / "gone" + "/.trel_config: No such file or directory\n");

    // No home at all: no file, and none at the root.
    const auto homeless = trel_in("", {"--", "config", "set", "a", "b", "--", "config", "list"});
    // The value is kept in memory although it could not be saved: the list in the same run prints
    // "a: b", while the failed write still makes the status 1.
    EXPECT_EQ(homeless.output, "ERROR: cannot write .trel_config: no home directory\na: b\n");
    EXPECT_EQ(homeless.status, 1);
    EXPECT_FALSE(std::filesystem::exists("/.trel_config"));
}

TEST_F(Offline, StartsWithoutSettingsFileOrTerminal)
{
    const auto r = trel_in("", {}, "");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(settings()));
}

// The pages are compared joined together, one run for all commands in each way of asking. For "add
// group" the loop adds the golden cmd_add_group.txt, the piped line "help add group", and the
// arguments "--", "help", "add group".
TEST_F(Offline, HelpMatchesItsGoldenTexts)
{
    const auto usage = trel({"--help"});
    EXPECT_EQ(usage.output, golden("usage.txt"));
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(trel({}, "help\n").output, golden("usage.txt"));
    std::string pages;
    std::string piped;
    std::vector<std::string> given;
    EXPECT_EQ(trel({"--help", "config"}).output, golden("cmd_config.txt"));
    for (const offline_command& c : program_commands) {
        pages += golden(c.class_name + ".txt");
        piped += "help " + c.name + "\n";
        given.insert(given.end(), {"--", "help", c.name});
    }
    // Piped lines and lines after "--" show the pages of all.
    EXPECT_EQ(trel({}, piped).output, pages);
    EXPECT_EQ(trel(given).output, pages);
}

TEST_F(Offline, HelpOfACommandOfManyWordsAndOfNone)
{
    // trel_probe adds the command "probe args". Help needs no server: the
    // login the arguments ask for (with a port no login could use) is not
    // made.
    const auto given = treld_test::run({TREL_PROBE, "-P=0", "--", "help", "probe", "args"}, home.path(), cwd.path());
    EXPECT_EQ(given.status, 0) << given.output;
    const std::string& page = given.output;
    // Cuts the page at its first blank line, which leaves the name and the usage heading.
    EXPECT_EQ(page.substr(0, page.find("\n\n")), "probe args\nUsage (from command line):");
    EXPECT_NE(page.find("trel <connect args> -- probe args <text>  [[<option>=<value>] ...]\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("\nOptions:\n   --times, -t   how often\n"), std::string::npos) << page;

    // The words after --help are joined by a space to form the name that is looked up and
    // reported.
    const auto none = trel({"--help", "no", "such"});
    EXPECT_EQ(none.output, "ERROR: help: no command is named 'no such'\n");
    EXPECT_EQ(none.status, 1);
}

// The command's name is the first line of its page and is the echo: it stays on the program's
// output, while everything after that first newline goes to the file.
TEST_F(Offline, HelpOutputCanBeRedirectedButNotTheEcho)
{
    const auto r = trel({}, "help exit > page.txt\n");
    EXPECT_EQ(r.output, "exit\n");
    const std::string page = golden("cmd_exit.txt");
    EXPECT_EQ(treld_test::read_file(cwd / "page.txt"), page.substr(page.find('\n') + 1));
}

TEST_F(Offline, HelpAsJsonHasOneKeyPerCommand)
{
    // Adding --all must not change the JSON form, so both argument lists go through the same
    // checks.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help", "--as-json"}, {"--help", "--as-json", "--all"}}) {
        const auto r = trel(args);
        EXPECT_EQ(r.status, 0);
        // Guards the next line: with fewer than two characters the unsigned subtraction would wrap
        // around and substr would throw.
        ASSERT_GE(r.output.size(), 2u);
        EXPECT_EQ(r.output.substr(r.output.size() - 2), "\n\n");
        boost::property_tree::ptree document;
        std::istringstream text(r.output);
        ASSERT_NO_THROW(boost::property_tree::read_json(text, document)) << r.output;
        EXPECT_EQ(document.get<std::string>("language"), "en");
        std::vector<std::string> keys;
        // A property tree keeps its children in document order, so the comparison with `expected`
        // checks the sequence of the commands as well as their names.
        for (const auto& [key, command] : document.get_child("commands")) {
            keys.push_back(key);
            // get throws when the key is absent, so "details" and "examples" have to be present
            // and empty, not left out.
            EXPECT_EQ(command.get<std::string>("details"), "");
            EXPECT_EQ(command.get<std::string>("examples"), "");
        }
        std::vector<std::string> expected;
        for (const offline_command& c : program_commands)
            expected.push_back(c.class_name);
        EXPECT_EQ(keys, expected);
        // The dot separates levels of the path, so this reaches the entry cmd_help inside
        // "commands".
        const auto& help = document.get_child("commands.cmd_help");
        EXPECT_EQ(help.get<std::string>("command"), "help");
        std::vector<std::string> first_keys;
        // Elements of a JSON array are children with empty keys in a property tree. From each
        // argument the first of its "keys" is taken, the long form where there are several.
        for (const auto& [unnamed, argument] : help.get_child("args"))
            first_keys.push_back(argument.get_child("keys").front().second.data());
        EXPECT_EQ(first_keys, (std::vector<std::string>{"command", "--as-json", "--all", "--directory"}));
    }
}

TEST_F(Offline, HelpPagesOnePerCommandPrintedOrWrittenIntoADirectory)
{
    std::string all_pages;
    for (const offline_command& c : program_commands)
        all_pages += golden(c.class_name + ".rst");
    // The run ends with one newline more than the joined pages.
    EXPECT_EQ(trel({"--help", "--all"}).output, all_pages + "\n");

    const std::string pages = cwd / "pages";
    std::filesystem::create_directory(pages);
    {
        // An old page under a name about to be written, to show that its content is replaced
        // rather than kept or appended to.
        std::ofstream(pages + "/cmd_help.rst") << "stale\n";
    }
    const auto r = trel({"--help", "--all", "--directory=" + pages});
    // With a directory the pages go to files and just the final newline is printed.
    EXPECT_EQ(r.output, "\n");
    EXPECT_EQ(r.status, 0);
    // A set, because a directory is iterated in no particular order. Comparing whole sets also
    // catches stray files left beside the pages.
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(pages))
        written.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const offline_command& c : program_commands) {
        expected.insert(c.class_name + ".rst");
        EXPECT_EQ(treld_test::read_file(pages + "/" + c.class_name + ".rst"), golden(c.class_name + ".rst"));
    }
    EXPECT_EQ(written, expected);
}

TEST_F(Offline, UnwritablePagesAreReportedAndTheOthersWritten)
{
    const std::string pages = cwd / "pages";
    // A directory in the place of one page makes that file impossible to open for writing. The
    // call creates the parent "pages" as well.
    std::filesystem::create_directories(pages + "/cmd_version.rst");
    const auto r = trel({"--help", "--all", "--directory=" + pages});
    // The usual final newline follows the ERROR line, hence the two at the end.
    EXPECT_EQ(r.output, "ERROR: cannot write '" + pages + "/cmd_version.rst': Is a directory\n\n");
    EXPECT_EQ(r.status, 1);
    for (const offline_command& c : program_commands) {
        if (c.class_name != "cmd_version") {
            EXPECT_EQ(treld_test::read_file(pages + "/" + c.class_name + ".rst"), golden(c.class_name + ".rst"));
        }
    }

    // A target directory that does not exist is refused, where a missing page file inside an
    // existing one would be created.
    const auto not_directory = trel({"--help", "--all", "--directory=" + cwd / "missing"});
    EXPECT_EQ(not_directory.output, "ERROR: \"" + cwd / "missing" + "\" is not a directory\n");
    EXPECT_EQ(not_directory.status, 1);
    const auto bare = trel({"--help", "--all", "--directory"});
    EXPECT_EQ(bare.output, "ERROR: value expected for --directory\n");
}

TEST_F(Offline, VersionPrintsOneLine)
{
    // regex_match has to cover the whole output, so further text before or after the number fails
    // the test.
    const std::regex number("[0-9]+\\.[0-9]+\\.[0-9]+\n");
    const auto r = trel({"--version"});
    EXPECT_TRUE(std::regex_match(r.output, number)) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(trel({}, "version\n").output, r.output);
    // Only --verbose reads the format.
    EXPECT_EQ(trel({}, "version --format=xml\nversion -f\n").output, r.output + r.output);

    // As with config, the text stays on the program's output and the redirection target reads as
    // empty.
    const auto redirected = trel({}, "version > v.txt\n");
    EXPECT_EQ(redirected.output, r.output);
    EXPECT_EQ(treld_test::read_file(cwd / "v.txt"), "");
}

// Given lines that need no server run without the login the program's
// arguments ask for: with no arguments but the lines, and with arguments
// naming a port nobody listens on (a login there would fail with an ERROR
// line and end the run). A line that needs the server makes the login then.
TEST_F(Offline, GivenLinesThatNeedNoServerRunWithoutALogin)
{
    const std::string number = trel({"--version"}).output;
    // Kept in the form of the argument, "-P=" and the number, and cut again below where the
    // message needs the bare port.
    const std::string closed = "-P=" + std::to_string(treld_test::free_port());
    // An empty `output` means that the text is not compared: such a row checks the status and the
    // absence of ERROR, as help pages have their own test.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } rows[] = {
        {{"--", "version"}, number},
        {{"-h=127.0.0.1", closed, "-u=root", "--password=x", "--", "version", "--", "version"}, number + number},
        {{"--", "config", "set", "log_object_ids", "false", "--", "config", "get", "log_object_ids"}, "false\n"},
        {{"-h=127.0.0.1", closed, "--", "# a comment", "--", "help", "version"}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        const auto run = trel(r.args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
        if (!r.output.empty()) {
            EXPECT_EQ(run.output, r.output);
        }
    }
    // Left by the row that sets log_object_ids, since all rows run in the fixture's home.
    EXPECT_EQ(treld_test::read_file(settings()), "log_object_ids: false\n");

    // The first line that needs the server makes the login; its failure
    // ends the run before that line.
    const auto needed = trel({"-h=127.0.0.1", closed, "--password=x", "--", "version", "--", "count <P>()", "--",
                              "version"});
    // substr(3) drops "-P=", so "-P=40000" would give "40000". The number appears once: the first
    // version line ran before the login was tried, the last one did not run.
    EXPECT_EQ(needed.output, number + "ERROR: Cannot connect to 127.0.0.1:" + closed.substr(3) +
                                 ": Connection refused.\n");
    EXPECT_EQ(needed.status, 1);
}

TEST_F(Offline, VerboseVersionPrintsTheVersionObjectIndented)
{
    const std::string number = trel({"--version"}).output;
    // Drops the newline, so that the number can stand inside the lines of the pattern.
    const std::string version = number.substr(0, number.size() - 1);
    const auto r = trel({}, "version --verbose\nversion -v -f\n");
    // The two piped lines give one text. The second prints its "trel:" before the missing value of
    // -f is noticed, so the ERROR follows on the same line. [^\n]* takes in whatever the
    // descriptions say after the number.
    const std::regex list_form("trel:\n  version_source_control : \n  long_desc : trel " + version +
                               " [^\n]*\n  short_desc : trel " + version + " [^\n]*\n  version : " + version +
                               "\n  \n"
                               "trel:ERROR: value expected for -f\n");
    EXPECT_TRUE(std::regex_match(r.output, list_form)) << r.output;
    EXPECT_EQ(r.status, 1);
}

} // namespace offline_cases
