// list classes and print class on a seeded database of a live server: the
// sorted listing and its serializer ids, the plain texts against golden
// files, and the refusals of unknown languages and bad patterns. The
// generated code is tested in generated_code_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "protocol/session/CmdLogin.h"
#include "shell/tests/classes_fixture.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace classes_process_test {

using namespace classes_fixture;

class ClassCommands : public ::testing::Test {
protected:
    std::string on_seeded(const std::string& lines) { return session(runner, seeded_database(), lines); }

    trel_runner runner;
};

std::string joined_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(ClassCommands, ListClassesIsSortedAndShowsEachVersionsSerializerId)
{
    const std::vector<std::string> server = lines_of(session(runner, "trel::server", "list classes\n"));
    // Other tests of the program may leave classes in the server's own
    // database: the shell's own classes are what an empty one lists.
    const std::vector<std::string> own = lines_of(session(runner, empty_database(), "list classes\n"));
    const std::vector<std::string> all = lines_of(on_seeded("list classes\n"));
    for (const auto* listing : {&server, &own, &all}) {
        EXPECT_TRUE(std::is_sorted(listing->begin(), listing->end()));
        EXPECT_EQ(std::adjacent_find(listing->begin(), listing->end()), listing->end()) << "a class listed twice";
    }
    // The shell's own classes that have a serializer are listed on every
    // database, also on the server's own: the requests it logs in with among
    // them.
    for (const char* cls : {"trel::CmdCreateSession", "trel::CmdLogin", "trel::CmdGetClassDesc"}) {
        EXPECT_TRUE(std::binary_search(server.begin(), server.end(), cls)) << cls;
        EXPECT_TRUE(std::binary_search(own.begin(), own.end(), cls)) << cls;
    }
    EXPECT_TRUE(std::includes(all.begin(), all.end(), own.begin(), own.end()));
    // Beside them, the database's classes.
    std::vector<std::string> stored;
    std::set_difference(all.begin(), all.end(), own.begin(), own.end(), std::back_inserter(stored));
    EXPECT_EQ(joined_lines(stored), golden("list_classes.txt", joined_lines(stored)));

    const std::vector<std::string> lines = lines_of(on_seeded("list classes -g=no\n"));
    ASSERT_EQ(lines.size(), all.size());
    const std::regex with_id("([^\t]+)\t([0-9a-f]{64})");
    const std::string login_id =
        static_cast<std::string>(trel::srl_bin_reg::instance().get_srl(trel::CmdLogin::kmv_class)->id());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, with_id)) << lines[i];
        EXPECT_EQ(parts[1].str(), all[i]);
        // A class of the shell's own carries the id of its serializer.
        if (parts[1].str() == "trel::CmdLogin") {
            EXPECT_EQ(parts[2].str(), login_id);
        }
        // The id of a database's class selects exactly that version of it.
        if (std::binary_search(stored.begin(), stored.end(), parts[1].str())) {
            EXPECT_EQ(lines_of(on_seeded("print class " + parts[2].str() + "\n")).at(2),
                      "class " + parts[1].str() + ":");
        }
    }
}

TEST_F(ClassCommands, PrintClassPlainTextMatchesItsGoldens)
{
    struct case_t {
        std::string line;
        std::string golden;
    };
    const std::vector<case_t> cases{
        {"print class .*", "print_class_all.txt"},
        {"print class app::Employee --details", "print_class_details.txt"},
        // No name: the empty pattern, which selects nothing, and says so.
        {"print class", "print_class_none.txt"},
        // Alternation: anchored as written, texts that begin with the
        // first or end with the second.
        {"print class app::E.*|.*oint -d=x -i", "print_class_alternation.txt"},
    };
    for (const case_t& c : cases) {
        const std::string out = on_seeded(c.line + "\n");
        EXPECT_EQ(out, golden(c.golden, out)) << c.line;
    }
    const std::string with_ids = on_seeded("print class Point -srl\n");
    EXPECT_TRUE(std::regex_match(with_ids, std::regex("\n\nclass Point \\([0-9a-f]{64}\\):\n(.|\n)*")))
        << with_ids;
}

TEST_F(ClassCommands, UnknownLanguagesAndBadPatternsPrintNoClassText)
{
    EXPECT_EQ(on_seeded("print class .* -l=c#\n"), "ERROR: print class: --language takes c++ or js, not 'c#'\n");
    EXPECT_EQ(on_seeded("print class .* --language=\n"), "ERROR: print class: --language takes c++ or js, not ''\n");
    // The pattern's error leaves the command before anything is printed;
    // the shell prints its message alone.
    const std::string bad = on_seeded("print class app::(\n");
    EXPECT_EQ(lines_of(bad).size(), 1u) << bad;
    EXPECT_EQ(bad.find("class "), std::string::npos) << bad;
}

} // namespace classes_process_test
