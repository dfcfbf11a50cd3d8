// Redirection of a typed line's input and output: which tokens are taken
// out, which files the command reads and writes, "~", and files that cannot
// be opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "shell/argv.h"
#include "shell/redirection.h"
#include "testing/temp_dir.h"

namespace {

using namespace orvane_admin;
using token = std::pair<std::string, std::uint64_t>;

// Runs process_redirection on parsed lines, with string streams in place of the standard ones, and
// path_expansion on single paths. Table rows write {d} where a path goes: replace_all puts the
// temporary directory in before parsing and takes it out of the tokens left over, so the expected
// values do not depend on its name. The pair that comes back holds the input first, the output
// second. HOME belongs to the whole process, so the tilde tests change it through a guard object.
std::string replace_all(std::string text, const std::string& key, const std::string& value)
{
    // The search goes on after the inserted value, so a value containing the key is not replaced
    // again. The key must not be empty, or the loop would not end.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct redirection_case {
    const char* line; // {d} stands for the temporary directory
    // Positions are not renumbered when tokens are taken out: in the second row "c" keeps 4
    // although the two tokens before it are gone.
    std::vector<token> left;
    const char* output; // the file written, or "" for the standard stream
    const char* input;  // the file read, or ""
};

TEST(Redirection, TakesItsTokensOutAndOpensTheFiles)
{
    // Of two outputs the last gets the text. An operator that ends the line is dropped and opens
    // nothing. A quoted '>', or one joined to other text, is an ordinary token, but a backslash
    // before it does not stop the redirection.
    const std::vector<redirection_case> cases{
        {"a b", {{"a", 0}, {"b", 1}}, "", ""},
        {"a b > {d}/out c", {{"a", 0}, {"b", 1}, {"c", 4}}, "out", ""},
        {"> {d}/one > {d}/two", {}, "two", ""},
        {"x < {d}/in -f > {d}/out y", {{"x", 0}, {"-f", 3}, {"y", 5}}, "out", "in"},
        {"> {d}/out < {d}/in", {}, "out", "in"},
        {"a >", {{"a", 0}}, "", ""},
        {"a <", {{"a", 0}}, "", ""},
        {"'>' {d}/out >{d}/x a>b", {{"'>'", 0}, {"{d}/out", 1}, {">{d}/x", 2}, {"a>b", 3}}, "", ""},
        {"\\> {d}/out", {}, "out", ""},
    };
    for (const redirection_case& c : cases) {
        // A new directory for each row keeps one row's writes from the next. "out" starts with
        // more text than "written", so a file not emptied on opening would keep a tail and fail.
        trel::testkit::temp_dir dir;
        const std::string expand_dir = dir.path();
        { std::ofstream(dir / "in") << "from the file"; }
        { std::ofstream(dir / "one") << "old"; }
        { std::ofstream(dir / "out") << "old contents, longer"; }
        const std::string line = replace_all(c.line, "{d}", expand_dir);
        argv args(std::locale::classic(), line);
        std::istringstream in("from standard input");
        std::ostringstream out;
        redirection holders = process_redirection(args, in, out);

        std::vector<token> left;
        for (const arg_value& t : args.tokens())
            left.emplace_back(replace_all(t.text(), expand_dir, "{d}"), t.position());
        EXPECT_EQ(left, c.left) << c.line;

        std::string read;
        std::getline(holders.first->strm(), read);
        EXPECT_EQ(read, *c.input ? "from the file" : "from standard input") << c.line;
        EXPECT_EQ(holders.first->path(), *c.input ? dir / c.input : "") << c.line;

        holders.second->strm() << "written";
        const std::string written_to = holders.second->path();
        // Lets go of the files before they are read back, so that no text is still buffered; the
        // path had to be copied first.
        holders = {};
        if (*c.output) {
            EXPECT_EQ(written_to, dir / c.output) << c.line;
            EXPECT_EQ(contents(dir / c.output), "written") << c.line;
            EXPECT_EQ(out.str(), "") << c.line;
        } else {
            EXPECT_EQ(written_to, "") << c.line;
            EXPECT_EQ(out.str(), "written") << c.line;
        }
    }
}

TEST(Redirection, AnEarlierOutputFileIsEmptiedAllTheSame)
{
    trel::testkit::temp_dir dir;
    { std::ofstream(dir / "one") << "old"; }
    argv args(std::locale::classic(), "> " + (dir / "one") + " > " + (dir / "two"));
    std::istringstream in;
    std::ostringstream out;
    // The holders are dropped at once and nothing is written, so opening alone must empty "one".
    process_redirection(args, in, out);
    EXPECT_EQ(contents(dir / "one"), "");
}

TEST(Redirection, FilesThatCannotBeOpenedAreErrors)
{
    trel::testkit::temp_dir dir;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"> {d}/missing/out", "cannot open '{d}/missing/out': No such file or directory"},
        {"< {d}/missing", "cannot open '{d}/missing': No such file or directory"},
        {"a > {d}", "cannot open '{d}': Is a directory"},
        {"> {d}/ok < {d}/missing", "cannot open '{d}/missing': No such file or directory"},
    };
    for (const auto& [line, message] : cases) {
        argv args(std::locale::classic(), replace_all(line, "{d}", dir.path()));
        std::istringstream in;
        std::ostringstream out;
        try {
            process_redirection(args, in, out);
            ADD_FAILURE() << line << ": no error";
        } catch (const exception_redirection& e) {
            EXPECT_EQ(e.what(), replace_all(message, "{d}", dir.path())) << line;
        }
    }
}

// Sets HOME for one test and puts the old value back.
class home_set_to {
public:
    explicit home_set_to(const char* value)
    {
        // Copied before HOME changes, since setenv may invalidate what getenv returned.
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~home_set_to()
    {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Empty if HOME was not set, which differs from HOME set to ""; the destructor then unsets it
    // again.
    std::optional<std::string> old_;
};

TEST(Redirection, TildeStandsForTheHomeDirectory)
{
    const home_set_to home("/home/ann");
    // Only a leading "~" is expanded, and "~reports" means a directory under HOME, not a user's
    // home: the missing slash is added.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"~/out.txt", "/home/ann/out.txt"},
        {"~reports/a.txt", "/home/ann/reports/a.txt"},
        {"~", "/home/ann"},
        {"out~", "out~"},
        {"/tmp/~/x", "/tmp/~/x"},
        {"rel/path", "rel/path"},
    };
    for (const auto& [path, expanded] : cases)
        EXPECT_EQ(path_expansion(trel::filepath(path)).str(), expanded) << path;
}

TEST(Redirection, TildeStaysWithoutAHomeDirectory)
{
    // An empty HOME names no directory; "~" must not become the root.
    const home_set_to home("");
    EXPECT_EQ(path_expansion(trel::filepath("~/x")).str(), "~/x");
}

} // namespace
