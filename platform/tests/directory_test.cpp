/*
 * Checks directory paths, creation, listing, the working directory and syncing against a real
 * temporary directory. Each test builds its paths under a fresh `base` and makes files with plain
 * streams, so the results do not depend on the class being tested. Creation failures are told
 * apart by exception type and text, while a directory that cannot be listed simply looks empty.
 * The iterator tests cover copies, moves, lifetime and the descriptors an iterator holds. Some
 * tests change the creation mask or the working directory, which belong to the whole process, and
 * set them back before they end.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace trel {
namespace {

// Sorted because the system returns entries in no fixed order; the names are full paths, not bare
// entry names.
std::vector<std::string> list(const directory& d) {
    std::vector<std::string> names;
    for (directory::iterator it = d.begin(); it != d.end(); ++it)
        names.push_back((*it).str());
    std::sort(names.begin(), names.end());
    return names;
}

class DirectoryTest : public ::testing::Test {
protected:
    // Must stay above `base`, which is initialised from its path: members are built in the order
    // of declaration.
    trel::testkit::temp_dir tmp;
    directory base{tmp.path()};
};

TEST_F(DirectoryTest, Construction) {
    EXPECT_EQ(directory().str(), "");
    EXPECT_EQ(directory("a/b/").str(), "a/b");
    EXPECT_EQ(directory(filepath("x")).str(), "x");
    EXPECT_EQ(directory(directory("a"), "b").str(), "a/b");
    // Slashes at either end of the added part are dropped, so the join has exactly one.
    EXPECT_EQ(directory(directory("a"), std::string("/b/")).str(), "a/b");
    EXPECT_EQ(directory(directory("a"), filepath("b")).str(), "a/b");
    // An empty parent still contributes the separator, so the result is a path below the root and
    // not a relative one.
    EXPECT_EQ(directory(directory(), "sub").str(), "/sub");
    EXPECT_EQ(directory("a/b").parent().str(), "a");
}

TEST_F(DirectoryTest, MkdirWithParentsCreatesEveryAncestor) {
    directory deep(base, "x/y/z");
    deep.mkdir(true);
    EXPECT_TRUE(filepath(base, "x").is_dir());
    EXPECT_TRUE(filepath(base, "x/y").is_dir());
    EXPECT_TRUE(filepath(base, "x/y/z").is_dir());
}

// Without parents only the last component may be created. The failed call must leave nothing
// behind, and the same call works once "x" exists.
TEST_F(DirectoryTest, MkdirWithoutParentsNeedsTheParent) {
    directory d(base, "x/y");
    try {
        d.mkdir(false);
        FAIL() << "no exception";
    } catch (const directory::exception_dir_pathnotfound& e) {
        EXPECT_EQ(std::string(e.what()), "Path not found " + d.str());
    }
    EXPECT_FALSE(filepath(base, "x").exists());
    directory(base, "x").mkdir(false);
    d.mkdir(false);
    EXPECT_TRUE(d.path().is_dir());
}

// Asking for parents does not make an existing target acceptable, unlike `mkdir -p`. A plain file
// in the way and the root directory are reported in the same way.
TEST_F(DirectoryTest, MkdirOfAnExistingPathThrowsPathExist) {
    directory d(base, "d");
    d.mkdir(false);
    std::ofstream(tmp / "file") << "x";
    const std::vector<std::pair<directory, bool>> cases = {
        {d, false}, {d, true}, {directory(base, "file"), false}, {directory("/"), true}};
    for (const auto& [dir, with_parents] : cases) {
        SCOPED_TRACE(dir.str());
        try {
            dir.mkdir(with_parents);
            FAIL() << "no exception";
        } catch (const directory::exception_dir_pathexist& e) {
            EXPECT_EQ(std::string(e.what()), "Path exist " + dir.str());
        }
        // The refused call must leave what was there in place.
        EXPECT_TRUE(dir.exists());
    }
    // The exception is a path error too.
    EXPECT_THROW(d.mkdir(false), filepath::exception_file_path_error);
}

// Failures other than a missing parent or an existing path share one exception type with empty
// text, so callers cannot learn the reason from what(). Both modes must agree on this.
TEST_F(DirectoryTest, MkdirOtherFailuresAreUnknownErrorWithEmptyText) {
    std::ofstream(tmp / "file") << "x";
    const std::vector<directory> cases = {
        directory(base, "file/sub"),                   // a component is not a directory
        directory(base, std::string(300, 'n')),        // a name too long
    };
    for (const auto& dir : cases) {
        for (bool with_parents : {false, true}) {
            SCOPED_TRACE(dir.str());
            try {
                dir.mkdir(with_parents);
                FAIL() << "no exception";
            } catch (const directory::exception_dir_unknownerror& e) {
                EXPECT_STREQ(e.what(), "");
            }
        }
    }
}

TEST_F(DirectoryTest, MkdirWithoutPermissionIsUnknownError) {
    // Permission bits do not stop the superuser, so no exception would come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may create directories anywhere";
    directory locked(base, "locked");
    locked.mkdir(false);
    ::chmod(locked.c_str(), 0500);
    // Mode 0500 lets the owner list and enter the directory but not create anything in it.
    EXPECT_THROW(directory(locked, "sub").mkdir(false), directory::exception_dir_unknownerror);
    ::chmod(locked.c_str(), 0700);
}

TEST_F(DirectoryTest, MkdirModeIsReducedByTheCreationMask) {
    // The mask applies to the whole process, so it is put back before the assertions, where a
    // failing ASSERT would leave the function early.
    mode_t old = ::umask(077);
    directory d(base, "owner-only");
    d.mkdir(false);
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    // Mask 077 removes all group and other bits, so only the owner's 0700 may remain.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DirectoryTest, IterationSkipsDotEntriesAndListsHiddenOnes) {
    directory d(base, "d");
    d.mkdir(false);
    // A new directory holds just "." and "..", so skipping those makes the first position equal to
    // the end.
    EXPECT_TRUE(d.begin() == d.end());
    std::ofstream(tmp / "d/a") << "1";
    std::ofstream(tmp / "d/.hidden") << "2";
    directory(d, "sub").mkdir(false);
    // Written in sorted order, as list() returns it: '.' comes before 'a', and 'a' before 's'.
    std::vector<std::string> expected = {d.str() + "/.hidden", d.str() + "/a", d.str() + "/sub"};
    EXPECT_EQ(list(d), expected);
}

// Neither a missing path nor a plain file throws here; begin() is already the end. Callers that
// must notice the difference have to check the path themselves.
TEST_F(DirectoryTest, MissingOrUnreadableDirectoryListsEmpty) {
    directory missing(base, "missing");
    EXPECT_TRUE(missing.begin() == missing.end());
    std::ofstream(tmp / "file") << "x";
    directory file(base, "file");
    EXPECT_TRUE(file.begin() == file.end());
}

// A copy must continue from the same entry on its own. The original is run to its end first, so a
// copy sharing its position would find nothing left. The skips cover the start, the second entry,
// the middle and the last entry, where 50 - 49 leaves one.
TEST_F(DirectoryTest, CopiedIteratorYieldsTheSameRest) {
    directory d(base, "d");
    d.mkdir(false);
    for (int i = 0; i < 50; ++i)
        std::ofstream(tmp / ("d/f" + std::to_string(i))) << i;

    for (int skip : {0, 1, 25, 49}) {
        SCOPED_TRACE(skip);
        directory::iterator it = d.begin();
        for (int i = 0; i < skip; ++i)
            ++it;
        directory::iterator copy(it);
        EXPECT_TRUE(copy == it);
        // Starts as an end iterator, so the assignment has to take over a complete position.
        directory::iterator assigned;
        assigned = it;
        EXPECT_TRUE(assigned == it);
        std::vector<std::string> rest, rest_copy, rest_assigned;
        for (; it != d.end(); ++it)
            rest.push_back((*it).str());
        for (; copy != d.end(); ++copy)
            rest_copy.push_back((*copy).str());
        for (; assigned != d.end(); ++assigned)
            rest_assigned.push_back((*assigned).str());
        EXPECT_EQ(rest.size(), 50u - skip);
        EXPECT_EQ(rest_copy, rest);
        EXPECT_EQ(rest_assigned, rest);
    }
}

// Moving hands over the open position without advancing it, and the source then compares equal to
// the end.
TEST_F(DirectoryTest, MovedIteratorTakesThePositionAndLeavesAnEnd) {
    directory d(base, "d");
    d.mkdir(false);
    std::ofstream(tmp / "d/a") << "1";
    std::ofstream(tmp / "d/b") << "2";
    directory::iterator it = d.begin();
    filepath first = *it;
    directory::iterator moved(std::move(it));
    EXPECT_TRUE(it == d.end()); // NOLINT(bugprone-use-after-move): a moved-from iterator is an end
    EXPECT_EQ(*moved, first);
    // Already has a position of its own, which the move assignment must replace.
    directory::iterator target = d.begin();
    target = std::move(moved);
    EXPECT_EQ(*target, first);
    EXPECT_TRUE(moved == d.end()); // NOLINT(bugprone-use-after-move)
    // Two files were made and `target` stands on the first, so the end comes after exactly two
    // steps.
    ++target;
    EXPECT_TRUE(target != d.end());
    ++target;
    EXPECT_TRUE(target == d.end());
}

TEST_F(DirectoryTest, IteratorOutlivesTheDirectoryValue) {
    std::ofstream(tmp / "a") << "1";
    // The temporary directory object is gone after this statement, so the iterator must not depend
    // on it.
    directory::iterator it = directory(tmp.path()).begin();
    ASSERT_TRUE(it != directory::iterator());
    EXPECT_EQ((*it).str(), tmp / "a");
}

TEST_F(DirectoryTest, EnumerationClosesItsStreams) {
    std::ofstream(tmp / "a") << "1";
    int before = trel::testkit::open_descriptor_count();
    {
        directory::iterator it = base.begin();
        directory::iterator copy(it);
        // Each live iterator holds one descriptor, and a copy opens its own, hence two more than
        // before.
        EXPECT_EQ(trel::testkit::open_descriptor_count(), before + 2);
    }
    // Runs to the end with an empty body, so the count below covers iterators that finished as
    // well as those dropped early.
    for (directory::iterator it = base.begin(); it != base.end(); ++it) {
    }
    EXPECT_EQ(trel::testkit::open_descriptor_count(), before);
}

TEST_F(DirectoryTest, CwdAndMkcwd) {
    // Remembered so that the last step can go back; later tests would otherwise run inside a
    // directory that is removed with `tmp`.
    directory old = directory::cwd();
    ASSERT_FALSE(old.path().empty());
    directory d(base, "work");
    d.mkdir(false);
    EXPECT_EQ(d.mkcwd(), 0);
    // The system reports the working directory with symbolic links resolved, so the expected path
    // is resolved too.
    EXPECT_EQ(directory::cwd().path(), d.path().realpath());
    // Failure is reported by -1 and errno, not by an exception as with mkdir.
    EXPECT_EQ(directory(base, "missing").mkcwd(), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(old.mkcwd(), 0);
}

// Unlike listing, syncing a missing directory is an error, and the text carries the system's
// message followed by the path.
TEST_F(DirectoryTest, SyncForcesAnExistingDirectoryAndReportsAMissingOne) {
    EXPECT_NO_THROW(base.sync());
    directory missing(base, "missing");
    try {
        missing.sync();
        FAIL() << "no exception";
    } catch (const filepath::exception_file_path_error& e) {
        EXPECT_EQ(std::string(e.what()), "No such file or directory " + missing.str());
    }
}

} // namespace
} // namespace trel
