// The command lines built from the program's arguments, and secrets taken
// out of the argument memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/program_lines.h"

namespace program_lines_test {

using orvane_admin::hide_secret_arguments;
using orvane_admin::program_lines;

// Arguments as the program gets them: writable C strings after the
// program's name.
class arguments {
public:
    explicit arguments(const std::vector<std::string>& given)
    {
        texts_.push_back("trel");
        texts_.insert(texts_.end(), given.begin(), given.end());
        for (std::string& t : texts_)
            pointers_.push_back(t.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }
    std::vector<std::string> now() const
    {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < texts_.size(); ++i)
            out.emplace_back(pointers_[i]);
        return out;
    }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

struct lines_case {
    std::vector<std::string> given;
    std::vector<std::string> lines;
};

TEST(ProgramLines, ArgumentsBecomeCommandLines)
{
    const std::vector<lines_case> cases{
        {{}, {}},
        {{"--help"}, {"help --help"}},
        {{"--version"}, {"version --version"}},
        {{"--help", "list", "users"}, {"help --help list users"}},
        {{"-u=admin", "-h=dbhost"}, {"connect -u=admin -h=dbhost"}},
        {{"mydb", "-u=admin", "--", "list", "users"}, {"connect mydb -u=admin", " list users"}},
        {{"--", "count", "Person()"}, {"connect", " count Person()"}},
        {{"--help", "--", "version"}, {"help --help", " version"}},
        {{"--"}, {"connect", ""}},
        {{"db", "--", "--", "exit"}, {"connect db", "", " exit"}},
        // Nothing is quoted or escaped: the tokenizer sees the text as given.
        {{"--", "select", "name == 'a b'"}, {"connect", " select name == 'a b'"}},
        {{"x\\ y", "\"q"}, {"connect x\\ y \"q"}},
        // Only the exact switches choose help and version.
        {{"--help=x"}, {"connect --help=x"}},
        {{"-help"}, {"connect -help"}},
    };
    for (const lines_case& c : cases) {
        arguments args(c.given);
        EXPECT_EQ(program_lines(args.argc(), args.argv()), c.lines) << ::testing::PrintToString(c.given);
    }
}

TEST(ProgramLines, SecretValuesAreOverwrittenInTheArgumentMemory)
{
    arguments args({"db", "-p=s3cret", "--password=pw", "-u=ann", "--", "set", "password", "--old_password=old",
                    "-o=o1", "-p", "--user=x -p=in one", "a-p=keep", "--property=k:v"});
    const std::vector<std::string> lines = program_lines(args.argc(), args.argv());
    hide_secret_arguments(args.argc(), args.argv());
    EXPECT_EQ(args.now(), (std::vector<std::string>{"db", "-p=******", "--password=**", "-u=ann", "--", "set",
                                                      "password", "--old_password=***", "-o=**", "-p",
                                                      "--user=x -p=** one", "a-p=keep", "--property=k:v"}));
    // The lines keep what was given.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("-p=s3cret"), std::string::npos);
    EXPECT_NE(lines[1].find("--old_password=old"), std::string::npos);

    // A value written apart from its option, as its own argument or in the
    // same one; a quote does not reach past the "--" that ends its line.
    arguments apart({"-p", "=", "first", "--", "set", "password", "-o", "second", "-p= third", "--", "x='", "--",
                     "-p", "fourth"});
    hide_secret_arguments(apart.argc(), apart.argv());
    EXPECT_EQ(apart.now(), (std::vector<std::string>{"-p", "=", "*****", "--", "set", "password", "-o", "******",
                                                       "-p= *****", "--", "x='", "--", "-p", "******"}));
}

} // namespace program_lines_test
