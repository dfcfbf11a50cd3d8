// Tab completion: the common beginning and prefix completion every
// completer shares, a command's own completion of its line, the line's
// completion by the shell (which commands answer), file paths, and the
// completers of values that need no server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"
#include "testing/temp_dir.h"

namespace completion_test {

using namespace orvane_admin;
using texts = std::vector<std::string>;

const auto same = [](const std::string& s) { return s; };

TEST(Completion, CommonBeginning)
{
    struct row {
        texts in;
        std::string common;
    };
    const row rows[] = {
        {{"abc", "abd"}, "ab"},
        {{"a", "ab"}, "a"},
        {{"ab", "a"}, "a"},
        {{"xyz"}, "xyz"},
        {{}, ""},
        {{"abc", "xbc"}, ""},
        {{"modify database", "modify group"}, "modify "},
        // Texts that share only the first byte of a character share none
        // of it: half a character never reaches the line.
        {{"zo\xc3\xa9\x32", "zo\xc3\xab"}, "zo"},
        {{"caf\xc3\xa9.json", "caf\xc3\xa8.json"}, "caf"},
        {{"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x97\xa5"}, "\xe4\xb8\xad"},
        {{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9s"}, "\xc3\xa9t\xc3\xa9"},
    };
    for (const row& r : rows)
        EXPECT_EQ(common_begin(r.in.begin(), r.in.end(), same), r.common) << testing::PrintToString(r.in);
}

TEST(Completion, PrefixCompletion)
{
    struct row {
        std::string prefix;
        texts over;
        completion expected;
    };
    const row rows[] = {
        {"li", {"list", "link", "load"}, {"", {"list", "link"}}},
        {"lo", {"list", "link", "load"}, {"ad", {"load"}}},
        {"", {"list", "link"}, {"li", {"list", "link"}}},
        {"list", {"list", "link"}, {"", {"list"}}},
        {"x", {"list", "link"}, {"", {}}},
        {"links", {"link"}, {"", {}}},
        {"z", {"zo\xc3\xa9\x32", "zo\xc3\xab"}, {"o", {"zo\xc3\xa9\x32", "zo\xc3\xab"}}},
    };
    for (const row& r : rows)
        EXPECT_EQ(complete(r.prefix, r.over), r.expected) << r.prefix;
}

// A command of the tests: a name, arguments, and when it may run.
class probe : public cmd {
public:
    probe(shell& env, std::string name, std::vector<argument_base*> arguments, availability when = always)
        : cmd(env, std::move(name), "probe", std::move(arguments), when)
    {
    }
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&) override { return true; }
};

// The fragment a value completer was given, as its one candidate.
const completion_function echo_fragment = [](shell&, const std::string& fragment) {
    return completion{"", {"<" + fragment + ">"}};
};

struct commands {
    commands()
    {
        choice.values({"x", "y"});
        groups.values({"admin", "audit", "users"});
        verb.values({"set", "get"});
        variable.values({"alpha", "beta"});
        add("make thing", {&name, &user, &groups});
        add("pick", {&choice, &user, &level, &echo});
        add("conf", {&verb, &variable});
        add("list users", {});
        add("list groups", {});
        // Names the program does not have, which begin alike.
        add("show users", {});
        add("show groups", {});
        add("modify database", {});
        add("modify group", {});
        add("modify index", {});
        add("modify user", {});
        add("online only", {}, cmd::connected_any);
    }
    // The program's own command of a name stays in its place.
    void add(const std::string& command, std::vector<argument_base*> arguments,
             cmd::availability when = cmd::always)
    {
        for (const auto& held : sh.commands())
            if (held->name() == command)
                return;
        sh.commands().add(std::make_unique<probe>(sh, command, std::move(arguments), when));
    }
    const cmd& named(const std::string& command) const
    {
        for (const auto& c : sh.commands())
            if (c->name() == command)
                return *c;
        throw std::logic_error("no command " + command);
    }

    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
    required_argument<std::string, mandatory_value> name{0, {"name"}, "", argument_base::any, {}};
    required_argument<std::string, mandatory_value> choice{0, {"choice"}, "", argument_base::any, {}};
    required_argument<std::string, mandatory_value> verb{0, {"command"}, "", argument_base::any, {}};
    required_argument<std::string, mandatory_value> variable{1, {"variable"}, "", argument_base::any, {}};
    optional_argument<std::string, mandatory_value> user{1, {"--user", "-u"}, "", argument_base::any, {}};
    optional_argument<std::vector<std::string>, mandatory_value> groups{2, {"--groups", "-g"}, "",
                                                                        argument_base::any, {}};
    optional_argument<std::string, mandatory_value> level{2, {"--level", "-l"}, "", argument_base::any, {},
                                                          argument_base::log_level_completion};
    optional_argument<std::string, mandatory_value> echo{3, {"--echo", "-e"}, "", argument_base::any, {},
                                                         echo_fragment};
};

TEST(Completion, ACommandCompletesItsLine)
{
    struct row {
        std::string command;
        std::string line;
        completion expected;
    };
    const row rows[] = {
        // The rest of the name, with a blank.
        {"list users", "list u", {"sers ", {}}},
        {"list users", "  list   u", {"sers ", {}}},
        {"list users", "list groups", {}},
        // Outside a token: a required argument first, then the options.
        {"list users", "list users", {"", {"options:", "--groups", "--description", "--properties"}}},
        {"list users", "list users ", {"", {"options:", "--groups", "--description", "--properties"}}},
        {"make thing", "make thing ", {"", {"<name>", "options:", "--user", "--groups"}}},
        {"pick", "pick ", {"", {"<choice>:", "x", "y", "options:", "--user", "--level", "--echo"}}},
        {"pick", "pick x --user=ann ", {"", {"options:", "--level", "--echo"}}},
        // Inside a token: option names,
        {"pick", "pick --le", {"vel", {"--level"}}},
        {"make thing", "make thing --", {"", {"--user", "--groups"}}},
        {"make thing", "make thing -x", {}},
        // and values, after the last separator of their kind.
        {"make thing", "make thing --groups=a", {"", {"admin", "audit"}}},
        {"make thing", "make thing --groups=users,au", {"dit", {"audit"}}},
        {"pick", "pick x-y", {"", {"y"}}},
        {"pick", "pick --level=d", {"etail", {"detail"}}},
        {"pick", "pick --level=", {"", {"error", "warning", "info", "trace", "detail"}}},
        {"pick", "pick --echo=a,b", {"", {"<b>"}}},
        // A whole option name is a value whose fragment follows its last '-'.
        {"pick", "pick --echo", {"", {"<echo>"}}},
        {"make thing", "make thing --user=a", {}},
    };
    for (const row& r : rows) {
        commands c; // a listing leaves a proposal behind: a fresh command each time
        EXPECT_EQ(c.named(r.command).complete(r.line, 1), r.expected) << r.line;
    }
}

TEST(Completion, AClosedSetOffersEveryValueItTakes)
{
    commands c;
    const cmd& select = c.named("select");
    EXPECT_EQ(select.complete("select <P>() -f=", 1), (completion{"", {"json", "xml", "simple", "list"}}));
    EXPECT_EQ(select.complete("select <P>() --format=l", 1), (completion{"ist", {"list"}}));
    EXPECT_EQ(c.named("print class").complete("print class P -l=", 1), (completion{"", {"c++", "js"}}));
}

TEST(Completion, AProposedRequiredArgumentIsTakenUpByTheTabsRightAfter)
{
    commands c;
    const cmd& pick = c.named("pick");
    const completion listing{"", {"<choice>:", "x", "y", "options:", "--user", "--level", "--echo"}};
    const completion values{"", {"x", "y"}};
    // Tab, Tab: the listing, then the proposed argument's values, again at
    // every further Tab in a row (the listing pages through them).
    EXPECT_EQ(pick.complete("pick ", 1), listing);
    EXPECT_EQ(pick.complete("pick ", 2), values);
    EXPECT_EQ(pick.complete("pick ", 3), values);
    EXPECT_EQ(pick.complete("pick ", 4), values);
    // A key, Tab: the listing again.
    EXPECT_EQ(pick.complete("pick ", 1), listing);
    // Tab, a key, Tab: the proposal is used up by nothing, then listed again.
    EXPECT_EQ(pick.complete("pick ", 1), completion{});
    EXPECT_EQ(pick.complete("pick ", 1), listing);
    // A listing reached by a second Tab (the first completed the name) is
    // taken up by the third.
    commands fresh;
    const cmd& named = fresh.named("pick");
    EXPECT_EQ(named.complete("pic", 1), (completion{"k ", {}}));
    EXPECT_EQ(named.complete("pick ", 2), listing);
    EXPECT_EQ(named.complete("pick ", 3), values);
    EXPECT_EQ(named.complete("pick ", 4), values);
    EXPECT_EQ(named.complete("pick ", 1), listing);

    // With the first argument given, the one proposed (and completed) is
    // the second.
    const cmd& conf = c.named("conf");
    EXPECT_EQ(conf.complete("conf ", 1), (completion{"", {"<command>:", "set", "get", "options:"}}));
    EXPECT_EQ(conf.complete("conf ", 2), (completion{"", {"set", "get"}}));
    EXPECT_EQ(conf.complete("conf set ", 1), (completion{"", {"<variable>:", "alpha", "beta", "options:"}}));
    EXPECT_EQ(conf.complete("conf set ", 2), (completion{"", {"alpha", "beta"}}));
}

TEST(Completion, TheShellAsksTheCommandsTheLineBeginsWith)
{
    commands c;
    struct row {
        std::string line;
        std::optional<completion> expected;
    };
    const row rows[] = {
        // Several: their common continuation, and their names.
        {"show ", completion{"", {"show users", "show groups"}}},
        // The catalogue commands wait for a connection to the server, and
        // the index commands for one to a database.
        {"mod", std::nullopt},
        {"list ", std::nullopt},
        {"show u", completion{"sers ", {}}},
        {"pick --le", completion{"vel", {"--level"}}},
        // None: nothing happens.
        {"bogus", std::nullopt},
        {"online", std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(c.sh.complete_line(r.line, 1), r.expected) << r.line;

    // An empty line: every available command, in the registry's order, and
    // nothing inserted.
    const std::optional<completion> all = c.sh.complete_line("", 1);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->first, "");
    texts available;
    for (const auto& command : c.sh.commands())
        if (command->when() == cmd::always || command->when() == cmd::disconnected)
            available.push_back(command->name());
    EXPECT_EQ(all->second, available);
    EXPECT_EQ(std::find(available.begin(), available.end(), "online only"), available.end());
    EXPECT_NE(std::find(available.begin(), available.end(), "pick"), available.end());
}

class PathCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "a/b");
        std::ofstream(dir / "a/b/one.txt") << "1";
        std::ofstream(dir / "a/b/two.txt") << "2";
        std::ofstream(dir / "a/c.txt") << "c";
        std::ofstream(dir / "a/.hidden") << "h";
    }

    static completion sorted(completion c)
    {
        std::sort(c.second.begin(), c.second.end());
        return c;
    }

    trel::testkit::temp_dir dir;
};

TEST_F(PathCompletion, PathsCompleteAgainstTheirDirectory)
{
    struct row {
        std::string text;
        completion expected;
    };
    const row rows[] = {
        {dir / "a/b", {"/", {dir / "a/b"}}},
        {dir / "a/b/", {"", {dir / "a/b/one.txt", dir / "a/b/two.txt"}}},
        {dir / "a/b/o", {"ne.txt", {dir / "a/b/one.txt"}}},
        {dir / "a/c", {".txt", {dir / "a/c.txt"}}},
        {dir / "a/.h", {"idden", {dir / "a/.hidden"}}},
        {dir / "a/", {"", {dir / "a/.hidden", dir / "a/b", dir / "a/c.txt"}}},
        {dir / "a/q", {}},
        {dir / "missing/x", {}},
        // Without a directory part there is no parent to look in.
        {"c.txt", {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(sorted(shell::complete_path(r.text)), r.expected) << r.text;
}

TEST_F(PathCompletion, TildeStandsForTheHomeDirectory)
{
    commands c;
    const char* saved = std::getenv("HOME");
    const std::string home = saved ? saved : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    const completion found = shell::complete_path("~/a/c");
    const completion listed = argument_base::path_completion(c.sh, "~/a/b/t");
    if (saved)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(found, (completion{".txt", {dir / "a/c.txt"}}));
    EXPECT_EQ(listed, (completion{"wo.txt", {dir / "a/b/two.txt"}}));
}

TEST_F(PathCompletion, AFileNameAfterARedirection)
{
    commands c;
    struct row {
        std::string line;
        completion expected;
    };
    const row rows[] = {
        {"pick x > " + (dir / "a/c"), {".txt", {dir / "a/c.txt"}}},
        {"pick x < " + (dir / "a/b/t"), {"wo.txt", {dir / "a/b/two.txt"}}},
        {"pick x >" + (dir / "a/c"), {}},
        {"pick x > ", {}},
        {"pick x " + (dir / "a/c"), {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(c.sh.complete_path_cmdline(r.line), r.expected) << r.line;
    // The shell takes the file name before the command's own completion.
    EXPECT_EQ(c.sh.complete_line("pick x > " + (dir / "a/c"), 1), (completion{".txt", {dir / "a/c.txt"}}));
    EXPECT_EQ(c.sh.complete_line("pick x > ", 1), (completion{"", {"options:", "--user", "--level", "--echo"}}));
}

TEST(Completion, ValueCompleters)
{
    commands c;
    struct row {
        const completion_function& completer;
        std::string fragment;
        completion expected;
    };
    const row rows[] = {
        {argument_base::commands_completion, "mod",
         {"ify ", {"modify group", "modify user", "modify database", "modify index"}}},
        // Whatever the command's availability.
        {argument_base::commands_completion, "onl", {"ine only", {"online only"}}},
        {argument_base::commands_completion, "list users", {"", {"list users"}}},
        {argument_base::commands_completion, "zz", {}},
        {argument_base::log_level_completion, "d", {"etail", {"detail"}}},
        {argument_base::log_level_completion, "", {"", {"error", "warning", "info", "trace", "detail"}}},
        {argument_base::log_level_completion, "database", {}},
        // Those that ask the server offer nothing without a connection.
        {argument_base::group_completion, "", {}},
        {argument_base::database_completion, "", {}},
        {argument_base::user_completion, "", {}},
        {argument_base::class_completion, "", {}},
        {argument_base::class_member_completion, "", {}},
        {argument_base::index_completion, "", {}},
        {argument_base::field_index_completion, "", {}},
        {argument_base::type_index_completion, "", {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.completer(c.sh, r.fragment), r.expected) << r.fragment;
    EXPECT_EQ(argument_base::commands_completion(c.sh, "").second.size(), c.sh.commands().size());
}

} // namespace completion_test
