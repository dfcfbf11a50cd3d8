/*
 * Pins down how paths are normalised, joined, taken apart and compared as text, and how they
 * answer questions about real files. The textual tests run tables of inputs against expected
 * strings and touch no disk. The tests on FilepathFsTest work in a temporary directory of their
 * own, with real links and permission bits. The last two ask about the running process, and one of
 * them changes HOME and has to put it back.
 */
#include "platform/filepath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "testing/temp_dir.h"

namespace trel {
namespace {

struct text_case {
    std::string given;
    std::string expected;
};

// Backslashes become slashes first, then slashes at the end go, though a path made only of slashes
// keeps one: two backslashes give "/". Doubled slashes at the front or inside stay, and so do "."
// and ".." parts, since nothing is resolved here.
TEST(FilepathTest, NormalFormKeepsAllButBackslashesAndTrailingSlashes) {
    const std::vector<text_case> cases = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"a///", "a"},
        {"a//b/", "a//b"},
        {"\\\\", "/"},
        {"C:\\data\\db\\", "C:/data/db"},
        {"./x/../y", "./x/../y"},
        {"//a", "//a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(filepath(c.given).str(), c.expected);
        // The constructor from a C string must give the same normal form as the one from
        // std::string.
        EXPECT_EQ(filepath(c.given.c_str()).str(), c.expected);
    }
}

TEST(FilepathTest, JoiningPlusAndPlusAssign) {
    // `joined` is the result of +, / and the two-part constructors, `plus_assigned` that of +=.
    // They differ when the right side adds no name: "a" + "" is "a", but "a" += "" is "a/".
    struct join_case {
        std::string left, right, joined, plus_assigned;
    };
    // One slash goes between the parts, and slashes leading the right side are dropped, so "a" and
    // "//b" give "a/b". A left side of "/" adds no second slash, and an empty left side makes the
    // result absolute.
    const std::vector<join_case> cases = {
        {"a", "b", "a/b", "a/b"},
        {"a", "//b", "a/b", "a/b"},
        {"/", "x", "/x", "/x"},
        {"/", "/", "/", "/"},
        {"", "x", "/x", "/x"},
        {"a", "", "a", "a/"},
        {"a", "/", "a", "a/"},
        {"a/b", "c/d/", "a/b/c/d", "a/b/c/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left + " + " + c.right);
        filepath l(c.left), r(c.right);
        EXPECT_EQ((l + r).str(), c.joined);
        EXPECT_EQ((l / r).str(), c.joined);
        EXPECT_EQ(filepath(l, r).str(), c.joined);
        // Here the right side is handed over raw, not yet normalised as `r` is, and "c/d/" must
        // still end up without its last slash.
        EXPECT_EQ(filepath(l, c.right).str(), c.joined);
        EXPECT_EQ(filepath(l, c.right.c_str()).str(), c.joined);
        filepath acc(c.left);
        filepath& returned = (acc += r);
        // += answers the object itself and not a copy, so calls can be chained.
        EXPECT_EQ(&returned, &acc);
        EXPECT_EQ(acc.str(), c.plus_assigned);
    }
}

TEST(FilepathTest, JoiningOntoDirectories) {
    EXPECT_EQ(filepath(directory("db"), filepath("x.tix")).str(), "db/x.tix");
    // The directory's trailing slash must not show up twice in the joined path.
    EXPECT_EQ(filepath(directory("db/"), std::string("x")).str(), "db/x");
    EXPECT_EQ(filepath(directory("/"), "x").str(), "/x");
    // An empty directory joins to an absolute path.
    EXPECT_EQ(filepath(directory(), "name").str(), "/name");
}

TEST(FilepathTest, ParentFilenameExtension) {
    struct parts_case {
        std::string path, parent, filename, extension;
    };
    // The extension runs from the last dot of the last component and includes the dot:
    // "archive.tar.gz" gives ".gz", ".profile" is all extension and ".." gives ".". A dot in a
    // directory name, as in "a.b/c", does not count. The parent of a single name is empty, the
    // parent of "/" is "/" itself, and "a//b" loses both slashes.
    const std::vector<parts_case> cases = {
        {"/a/b", "/a", "b", ""},
        {"a/b", "a", "b", ""},
        {"/a", "/", "a", ""},
        {"/", "/", "", ""},
        {"a", "", "a", ""},
        {"", "", "", ""},
        {"/a/b.txt", "/a", "b.txt", ".txt"},
        {"archive.tar.gz", "", "archive.tar.gz", ".gz"},
        {".profile", "", ".profile", ".profile"},
        {"dir.d/file", "dir.d", "file", ""},
        {"a.b/c", "a.b", "c", ""},
        {"..", "", "..", "."},
        {"a//b", "a", "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        filepath p(c.path);
        EXPECT_EQ(p.parent().str(), c.parent);
        EXPECT_EQ(p.filename().str(), c.filename);
        EXPECT_EQ(p.extension(), c.extension);
    }
}

TEST(FilepathTest, RepeatedParentEndsAtEmptyOrRoot) {
    filepath rel("a/b/c");
    // "a/b/c" becomes "a/b", then "a", then empty after three steps.
    for (int i = 0; i < 3; ++i)
        rel = rel.parent();
    EXPECT_TRUE(rel.empty());
    filepath abs("/a/b/c");
    // Root is reached after three steps; the two more show that it stays there, so code walking
    // upwards must stop at root as well as at empty.
    for (int i = 0; i < 5; ++i)
        abs = abs.parent();
    EXPECT_EQ(abs.str(), "/");
}

TEST(FilepathTest, ReplaceExtension) {
    struct ext_case {
        std::string path, ext, result;
    };
    // Only the last extension is replaced, and the new text is put in as given: "fix" without a
    // dot makes "x/namefix". An empty one just removes the old, and a name without an extension
    // gets the new one appended.
    const std::vector<ext_case> cases = {
        {"x/name.tix", ".fix", "x/name.fix"},
        {"x/name", ".tix", "x/name.tix"},
        {"x/name.tix", "", "x/name"},
        {"x/name.tix", "fix", "x/namefix"},
        {"a.b/c", ".d", "a.b/c.d"},
        {"x/name.tar.gz", ".zip", "x/name.tar.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " with " + c.ext);
        EXPECT_EQ(filepath(c.path).replace_extension(c.ext).str(), c.result);
    }
}

TEST(FilepathTest, LexicalTests) {
    filepath p("a/b/a/b");
    EXPECT_TRUE(p.ends_with(filepath("a/b")));
    EXPECT_TRUE(p.starts_with(filepath("a/b")));
    EXPECT_TRUE(p.contains(filepath("b/a")));
    EXPECT_FALSE(p.starts_with(filepath("b")));
    EXPECT_FALSE(p.ends_with(filepath("a")));
    EXPECT_FALSE(p.contains(filepath("c")));
    // An empty path counts as the start, the end and a part of any path, whichever way it was
    // made.
    for (const filepath& other : {filepath(), filepath("")}) {
        EXPECT_TRUE(p.starts_with(other));
        EXPECT_TRUE(p.ends_with(other));
        EXPECT_TRUE(p.contains(other));
    }
    // The operand is longer than the path and begins with it. Subtracting the lengths unsigned
    // would wrap around here, so the answer must come from comparing sizes first.
    filepath longer("a/b/a/b/c");
    EXPECT_FALSE(p.starts_with(longer));
    EXPECT_FALSE(p.ends_with(longer));
    EXPECT_FALSE(p.contains(longer));

    EXPECT_TRUE(filepath("/x").is_absolute());
    EXPECT_FALSE(filepath("/x").is_relative());
    EXPECT_TRUE(filepath("x").is_relative());
    // An empty path is relative, although joining a name onto it gives an absolute one.
    EXPECT_TRUE(filepath().is_relative());
    EXPECT_FALSE(filepath().is_absolute());
}

TEST(FilepathTest, OrderAndEquality) {
    // A path sorts before the longer paths that begin with it.
    EXPECT_TRUE(filepath("a") < filepath("a/b"));
    EXPECT_TRUE(filepath("a/b") < filepath("b"));
    EXPECT_FALSE(filepath("b") < filepath("a"));
    EXPECT_FALSE(filepath("a") < filepath("a"));
    // Bytes compare unsigned: a high byte sorts after plain letters.
    EXPECT_TRUE(filepath("z") < filepath("\xc3\xa9"));
    // Equality compares normal forms, so the trailing slash makes no difference.
    EXPECT_EQ(filepath("a/"), filepath("a"));
    EXPECT_NE(filepath("a"), filepath("/a"));
}

TEST(FilepathTest, EmptyPath) {
    filepath p;
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.size(), 0u);
    // c_str() of an empty path is an empty string and not null, so it can be passed on to C
    // functions.
    EXPECT_STREQ(p.c_str(), "");
    EXPECT_FALSE(p.exists());
    EXPECT_FALSE(p.is_dir());
    EXPECT_FALSE(p.is_file());
}

// is_plain_name judges the raw text, before normalisation: "x/" is refused even though its normal
// form would be "x". Three dots are an ordinary name, one and two are not. The entry with a NUL
// inside needs its explicit length 3, or the string would end at "a".
TEST(FilepathTest, PlainNameCheck) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"db1", true},
        {"my.db", true},
        {".hidden", true},
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/x", false},
        {"x/", false},
        {"..\\etc", false}, // the normal form would turn it into "../etc"
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, plain] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(filepath::is_plain_name(name), plain);
    }
    // A plain name joined onto a base stays directly inside it.
    filepath base("/srv/dbs");
    for (const auto& [name, plain] : cases) {
        if (!plain)
            continue;
        filepath joined(base, name);
        // That the parent equals the base shows the join added exactly one component, for names
        // such as "..." too.
        EXPECT_EQ(joined.parent(), base);
        EXPECT_EQ(joined.filename().str(), name);
    }
}

// Gives each test a new temporary directory, so names such as "f" or "link" cannot clash between
// tests.
class FilepathFsTest : public ::testing::Test {
protected:
    trel::testkit::temp_dir tmp;

    filepath make_file(const std::string& name, mode_t mode) {
        std::string p = tmp / name;
        // The unnamed stream is closed at the end of this statement, so the byte is on file before
        // the mode changes. chmod comes afterwards because the umask does not touch it, and a mode
        // such as 0444 would otherwise stand in the way of writing.
        std::ofstream(p) << "x";
        ::chmod(p.c_str(), mode);
        return filepath(p);
    }
};

TEST_F(FilepathFsTest, FileSystemQuestions) {
    filepath file = make_file("f", 0644);
    filepath dir(tmp.path());
    filepath missing(tmp / "missing");

    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.is_file());
    EXPECT_FALSE(file.is_dir());
    EXPECT_TRUE(dir.exists());
    EXPECT_TRUE(dir.is_dir());
    EXPECT_FALSE(dir.is_file());
    // For a missing path all five questions answer false instead of throwing.
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.is_file());
    EXPECT_FALSE(missing.is_dir());
    EXPECT_FALSE(missing.is_readable());
    EXPECT_FALSE(missing.is_writable());
}

TEST_F(FilepathFsTest, AccessChecksFollowPermissions) {
    // The kernel lets root read and write regardless of these mode bits, so the checks for false
    // below would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser passes every access check";
    filepath read_only = make_file("ro", 0444);
    EXPECT_TRUE(read_only.is_readable());
    EXPECT_FALSE(read_only.is_writable());
    // Mode 0200 lets the owner write but not read, the reverse of the file above.
    filepath write_only = make_file("wo", 0200);
    EXPECT_FALSE(write_only.is_readable());
    EXPECT_TRUE(write_only.is_writable());
}

TEST_F(FilepathFsTest, RealpathResolvesLinksAndDots) {
    directory(tmp / "real").mkdir(false);
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
    // The temporary directory's own path may lead through a link, so it is resolved before the
    // comparison.
    filepath expected = filepath(tmp.path()).realpath() + filepath("real");
    // The link is followed before ".." is applied: "link" leads to "real", ".." goes back up to
    // the temporary directory, and "real/." comes down again.
    EXPECT_EQ(filepath(tmp / "link/../real/.").realpath(), expected);
    EXPECT_EQ(filepath(tmp / "link").realpath(), expected);
}

TEST_F(FilepathFsTest, RealpathOfMissingComponentThrows) {
    filepath missing(tmp / "no/such/file");
    try {
        missing.realpath();
        // Reached only if realpath() returned normally. FAIL() also leaves the test, so a missing
        // exception cannot go unnoticed.
        FAIL() << "no exception";
    } catch (const filepath::exception_file_path_error& e) {
        // The message is the system's error text, a space and the path as it was given.
        EXPECT_EQ(std::string(e.what()), "No such file or directory " + missing.str());
    }
}

TEST_F(FilepathFsTest, ReadLinkReturnsLongTargetsWhole) {
    // Targets of 512 bytes and more used to be cut short.
    for (std::size_t length : {1u, 511u, 512u, 513u, 1500u, 4000u}) {
        SCOPED_TRACE(length);
        // The targets need not exist, as a link may point nowhere. Slashes at 100, 200 and so on
        // keep each component to at most 100 bytes, and 4000 bytes stay below Linux's limit for a
        // whole path.
        std::string target(length, 'a');
        for (std::size_t i = 100; i < length; i += 100)
            target[i] = '/';
        std::string link = tmp / ("link" + std::to_string(length));
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        EXPECT_EQ(platform_detail::read_link(link.c_str()), target);
    }
    // A link that cannot be read gives an empty string and no exception.
    EXPECT_EQ(platform_detail::read_link((tmp / "missing").c_str()), "");
}

TEST(FilepathProcessTest, ExepathNamesThisProgram) {
    filepath exe = filepath::exepath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(exe.is_file());
    // The name this program was started by leads to the same file.
    EXPECT_EQ(exe, filepath(program_invocation_name).realpath());
}

TEST(FilepathProcessTest, UserHomeIsHomeVariable) {
    const char* saved = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer hold the old value after
    // setenv.
    std::string old = saved ? saved : "";
    ::setenv("HOME", "/some/home/", 1);
    // The slash at the end of the variable is gone in both answers, as in any normalised path.
    EXPECT_EQ(filepath::user_home().str(), "/some/home");
    EXPECT_EQ(directory::home().str(), "/some/home");
    // Without the variable the password database answers (or nothing is known).
    ::unsetenv("HOME");
    filepath fallback = filepath::user_home();
    EXPECT_TRUE(fallback.empty() || fallback.is_absolute()) << fallback.str();
    // If HOME was not set at the start, the unsetenv above has already restored that state.
    if (saved)
        ::setenv("HOME", old.c_str(), 1);
}

} // namespace
} // namespace trel
