// list classes and print class on a seeded database of a live server: the
// sorted listing and its serializer ids, the plain texts against golden
// files, and the refusals of unknown languages and bad patterns. The
// generated code is tested in generated_code_test.cpp.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/tests/classes_fixture.h"

namespace classes_process_test {

using namespace classes_fixture;

class ClassCommands : public ::testing::Test {
protected:
    std::string on_seeded(const std::string& lines) { return session(runner, seeded_database(), lines); }

    trel_runner runner;
};

TEST_F(ClassCommands, ListClassesIsSortedAndShowsEachVersionsSerializerId)
{
    const std::string plain = on_seeded("list classes\n");
    EXPECT_EQ(plain, golden("list_classes.txt", plain));

    const std::vector<std::string> lines = lines_of(on_seeded("list classes -g=no\n"));
    ASSERT_EQ(lines.size(), lines_of(plain).size());
    const std::regex with_id("([^\t]+)\t([0-9a-f]{64})");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, with_id)) << lines[i];
        EXPECT_EQ(parts[1].str(), lines_of(plain)[i]);
        // The id selects exactly that version of its class.
        EXPECT_EQ(lines_of(on_seeded("print class " + parts[2].str() + "\n")).at(2),
                  "class " + parts[1].str() + ":");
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
        // No name: the empty pattern, which selects nothing.
        {"print class", "print_class_none.txt"},
        // Alternation: anchored as written, texts that begin with the
        // first or end with the second.
        {"print class app::E.*|.*oint -d=x --cpp_separate_files=/tmp -i", "print_class_alternation.txt"},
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
    EXPECT_EQ(on_seeded("print class .* -l=c#\n"), "Unknown language: c#.\n");
    EXPECT_EQ(on_seeded("print class .* --language=\n"), "Unknown language: .\n");
    // The pattern's error leaves the command before anything is printed;
    // the shell prints its message alone.
    const std::string bad = on_seeded("print class app::(\n");
    EXPECT_EQ(lines_of(bad).size(), 1u) << bad;
    EXPECT_EQ(bad.find("class "), std::string::npos) << bad;
}

} // namespace classes_process_test
