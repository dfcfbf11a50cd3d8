// The history: password values masked before anything is kept, the file
// private and never reached through a link or a pipe, lines shared between
// two histories on one file.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/terminal/command_history.h"
#include "shell/terminal/scrub_passwords.h"
#include "testing/temp_dir.h"

namespace {

using namespace orvane_admin;
using trel::testkit::temp_dir;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(ScrubPasswords, MasksEveryPasswordValueAndKeepsTheLength)
{
    struct row {
        std::string line, kept;
    };
    const row rows[] = {
        {"connect --password=secret -u=ann", "connect --password=****** -u=ann"},
        {"connect -p=secret -u=ann", "connect -p=****** -u=ann"},
        {"set password --old_password=abc -o=xyz", "set password --old_password=*** -o=***"},
        // Every occurrence, not only the first of each prefix.
        {"a -p=one -p=two --password=x --password=y", "a -p=*** -p=*** --password=* --password=*"},
        // The value ends at the first blank outside quotes.
        {"c --password=\"a -b c\" -u=x", "c --password=******** -u=x"},
        {"c -p='it''s me' x", "c -p=********** x"},
        {"c -p=a\\ b x", "c -p=**** x"}, // an escaped blank stays inside the value
        {"c -p=\"open to the end", "c -p=****************"},
        // Blanks after the value stay, at the end of the line too.
        {"c --password=abc  ", "c --password=***  "},
        {"c --password=   -u=x", "c --password=   -u=x"}, // an empty value changes nothing
        {"c --password=", "c --password="},
        {"c\t-p=ab\tx", "c\t-p=**\tx"},
        // Over-masking a property value written with -p= only hides it from the history.
        {"modify group g -p=k:v", "modify group g -p=***"},
        // A value given after a blank instead of '=' is masked too.
        {"connect -p secret -u=ann", "connect -p ****** -u=ann"},
        {"set password --old_password  'a b' -o xyz", "set password --old_password  ***** -o ***"},
        {"c --password\tx", "c --password\t*"},
        {"connect shop -p -u=ann", "connect shop -p -u=ann"}, // a bare -p asks; the option after it stays
        {"connect -p", "connect -p"},
        {"c -px secret", "c -px secret"},
        // Blanks around '=', or after it.
        {"set password -p = SecD8 -o=x", "set password -p = ***** -o=*"},
        {"set password -p =SecD8", "set password -p =*****"},
        {"connect -p= SecD8 -u=ann", "connect -p= ***** -u=ann"},
        {"connect -p =", "connect -p ="},
        // An option's name inside another option's value is text.
        {"modify group g -d=\"-p=\" -u=x", "modify group g -d=\"-p=\" -u=x"},
        {"modify group g -d='a -p=b' x", "modify group g -d='a -p=b' x"},
        {"add user u a-p=keep", "add user u a-p=keep"},
        {"list users", "list users"},
        {"", ""},
    };
    for (const auto& r : rows) {
        const std::string kept = scrub_passwords(r.line);
        EXPECT_EQ(kept, r.kept) << r.line;
        EXPECT_EQ(kept.size(), r.line.size()) << r.line;
    }
}

// Generated lines: password values in every form the line's reader takes
// (with '=', written apart, quoted, escaped) among other options whose
// values hold the options' names as text. The generator knows where each
// secret stands: every character of a secret is masked, and everything
// else of the line is kept as it was. TREL_SCRUB_RUNS=<n> for more lines.
TEST(ScrubPasswords, GeneratedLinesLoseEverySecretAndNothingElse)
{
    const char* runs_text = std::getenv("TREL_SCRUB_RUNS");
    const unsigned long runs = runs_text && *runs_text ? std::strtoul(runs_text, nullptr, 10) : 2000;
    const unsigned seed = std::random_device{}();
    std::cout << "scrub seed: " << seed << ", lines: " << runs << " (TREL_SCRUB_RUNS)\n";
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* names[] = {"--password", "-p", "--old_password", "-o"};
    const char* blanks[] = {" ", "  ", "\t"};
    for (unsigned long run = 0; run < runs; ++run) {
        std::string line = "set password";
        std::vector<bool> secret; // per character of the line
        const auto add = [&](const std::string& text, bool hidden) {
            line += text;
            secret.insert(secret.end(), text.size(), hidden);
        };
        secret.assign(line.size(), false);
        // A secret: letters, digits and signs that make no blank, quote,
        // backslash or leading '-', optionally quoted with blanks inside.
        const auto value = [&] {
            std::string v(1, "aZ9"[pick(3)]);
            const std::size_t n = pick(8);
            for (std::size_t i = 0; i < n; ++i)
                v += "aZ9:=,.!@-"[pick(10)];
            switch (pick(4)) {
            case 0:
                return "'" + v + " " + v + "'";
            case 1:
                return "\"" + v + "\"";
            case 2:
                return v + "\\ " + v;
            default:
                return v;
            }
        };
        const std::size_t tokens = 1 + pick(6);
        for (std::size_t t = 0; t < tokens; ++t) {
            add(blanks[pick(3)], false);
            const std::string name = names[pick(4)];
            switch (pick(7)) {
            case 0:
                add(name + "=", false);
                add(value(), true);
                break;
            case 1:
                add(name, false);
                add(blanks[pick(3)], false);
                add(value(), true);
                break;
            case 2:
                add(name + " =", false);
                add(blanks[pick(3)], false);
                add(value(), true);
                break;
            case 3:
                add(name + " =", false);
                add(value(), true);
                break;
            case 4:
                add(name + "=", false);
                add(blanks[pick(3)], false);
                add(value(), true);
                break;
            case 5:
                // The names as text inside another option's value.
                add("-d=\"" + name + "=\"", false);
                break;
            default:
                add(pick(2) ? "-u=ann" : "a" + name + "=keep", false);
            }
        }
        const std::string kept = scrub_passwords(line);
        ASSERT_EQ(kept.size(), line.size()) << line;
        for (std::size_t i = 0; i < line.size(); ++i)
            ASSERT_EQ(kept[i], secret[i] ? '*' : line[i])
                << "seed " << seed << ", at " << i << " of: " << line << "\nkept:   " << kept;
    }
}

TEST(CommandHistory, FileIsPrivateAndHoldsMaskedLines)
{
    temp_dir dir;
    const std::string path = dir / ".trel_history";
    const mode_t old_mask = ::umask(022);
    {
        command_history history(path);
        EXPECT_TRUE(history.writes_file());
        history.make_history("connect --password=hunter2 -u=root");
        history.make_history("connect -p=hunter2 db");
        history.make_history("set password --old_password=old1 -o=old2 --password=new1 -p=new2");
        EXPECT_EQ(history[0], "connect --password=******* -u=root");
    }
    ::umask(old_mask);
    const std::string text = read_file(path);
    EXPECT_EQ(text, "connect --password=******* -u=root\n"
                    "connect -p=******* db\n"
                    "set password --old_password=**** -o=**** --password=**** -p=****\n");
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(CommandHistory, RecordsOnlyChangesFromTheLineBefore)
{
    temp_dir dir;
    command_history history(dir / ".trel_history");
    for (const char* line : {"a", "a", "b", "a"})
        history.make_history(line);
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(read_file(dir / ".trel_history"), "a\nb\na\n");
}

TEST(CommandHistory, AnEntryIsOneLineWithoutControlCharacters)
{
    temp_dir dir;
    command_history history(dir / ".trel_history");
    history.make_history("a\nb\033[2J\a -p=x\ry");
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"a?b?[2J? -p=*?y"}));
    EXPECT_EQ(read_file(dir / ".trel_history"), "a?b?[2J? -p=*?y\n");
}

TEST(CommandHistory, LoadsEveryLineAndTwoHistoriesShareOneFile)
{
    temp_dir dir;
    const std::string path = dir / ".trel_history";
    write_file(path, "one\n\nthree\n");
    command_history first(path);
    first.load_history();
    EXPECT_EQ(first.entries(), (std::vector<std::string>{"one", "", "three"}));
    first.make_history("four");

    command_history second(path);
    second.load_history();
    first.make_history("five"); // after the second loaded: it does not see it
    second.make_history("six");
    EXPECT_EQ(second.entries(), (std::vector<std::string>{"one", "", "three", "four", "six"}));
    // The file holds both histories' lines, each whole.
    EXPECT_EQ(read_file(path), "one\n\nthree\nfour\nfive\nsix\n");

    // A last line without its line feed is an entry too.
    write_file(dir / "cut", "a\nunfinished");
    command_history cut(dir / "cut");
    cut.load_history();
    EXPECT_EQ(cut.entries(), (std::vector<std::string>{"a", "unfinished"}));
}

// The file is anyone's to edit: what is loaded from it enters the history
// as a recorded line does, control characters and broken UTF-8 as '?'.
TEST(CommandHistory, LinesLoadedCarryNoControlCharacters)
{
    temp_dir dir;
    const std::string path = dir / ".trel_history";
    write_file(path, std::string("ls \033[2J\a\r\n\x7f\xc2\x85x\ncaf\xc3\xa9\n\xc3\nplain\n"));
    command_history history(path);
    history.load_history();
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"ls ?[2J??", "??x", "caf\xc3\xa9", "?", "plain"}));
}

// The history keeps its newest lines, up to its limit: a longer file is cut
// down to them when it is loaded (written anew, privately), and lines
// recorded beyond the limit push the oldest out of memory. A file far
// longer than the part read is read from its end only.
TEST(CommandHistory, KeepsTheNewestLinesUpToItsLimit)
{
    const std::size_t limit = command_history::max_entries;
    struct file_case {
        const char* what;
        std::size_t lines;
        std::size_t line_length;
        std::size_t kept;
    };
    const file_case cases[] = {
        {"within the limit", limit, 10, limit},
        {"more lines than the limit", limit + 500, 10, limit},
        // Each line a little over a kilobyte: only the end of the file is read.
        {"more bytes than are read", 3000, 1100, command_history::max_load_bytes / 1101},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string path = dir / ".trel_history";
        std::string text;
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < c.lines; ++i) {
            std::string line = std::to_string(i);
            line += std::string(c.line_length - line.size(), 'x');
            text += line + '\n';
            lines.push_back(line);
        }
        write_file(path, text);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        command_history history(path);
        history.load_history();
        const std::vector<std::string> newest(lines.end() - static_cast<std::ptrdiff_t>(c.kept), lines.end());
        ASSERT_EQ(history.size(), c.kept);
        EXPECT_EQ(history.entries(), newest);
        std::string kept_text;
        for (const std::string& line : newest)
            kept_text += line + '\n';
        EXPECT_EQ(read_file(path), c.lines == c.kept ? text : kept_text);
        EXPECT_EQ(mode_of(path), 0600u);
        // The file written anew takes the lines recorded after.
        history.make_history("after");
        EXPECT_EQ(read_file(path), (c.lines == c.kept ? text : kept_text) + "after\n");
        EXPECT_EQ(history.size(), std::min(c.kept + 1, limit));
        EXPECT_EQ(history.entries().back(), "after");
        EXPECT_EQ(history.take_problem(), std::nullopt);
    }
}

TEST(CommandHistory, ExistingFileReadableByOthersBecomesPrivate)
{
    temp_dir dir;
    const std::string path = dir / ".trel_history";
    write_file(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    command_history history(path);
    history.load_history();
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(CommandHistory, LinksPipesAndMissingDirectoriesKeepTheHistoryInMemory)
{
    temp_dir dir;
    const std::string target = dir / "elsewhere";
    write_file(target, "private\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const std::string link = dir / "link_history";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir / "fifo_history";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir / "dir_history";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);

    const struct {
        std::string path;
        std::string why;
    } unusable[] = {
        {link, "it is a symbolic link"},
        {fifo, "it is not a regular file"},
        {directory, "it is a directory"},
        {dir / "missing/.trel_history", "No such file or directory"},
    };
    for (const auto& u : unusable) {
        command_history history(u.path); // a pipe without a reader must not block here
        history.load_history();
        EXPECT_FALSE(history.writes_file()) << u.path;
        EXPECT_TRUE(history.entries().empty()) << u.path;
        history.make_history("--password=x typed");
        EXPECT_EQ(history.entries(), (std::vector<std::string>{"--password=* typed"})) << u.path;
        // Said once, for the one warning.
        EXPECT_EQ(history.take_problem(), u.why) << u.path;
        EXPECT_EQ(history.take_problem(), std::nullopt) << u.path;
    }
    // The link's target was neither read nor written nor changed.
    EXPECT_EQ(read_file(target), "private\n");
    EXPECT_EQ(mode_of(target), 0644u);
}

TEST(CommandHistory, SomeoneElsesFileIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    temp_dir dir;
    const std::string path = dir / ".trel_history";
    write_file(path, "theirs\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    command_history history(path);
    history.load_history();
    history.make_history("mine");
    EXPECT_FALSE(history.writes_file());
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(read_file(path), "theirs\n");
    EXPECT_EQ(mode_of(path), 0666u);
}

} // namespace
