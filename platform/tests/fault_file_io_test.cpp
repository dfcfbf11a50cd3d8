/*
 * Checks a file layer that counts the changes made under one directory, makes a chosen change fail
 * or ends the process there, and later cuts the files back to what would survive. A test builds a
 * watched_dir, which installs the layer as the current file_io, arms a plan if it wants a fault,
 * and then writes through the ordinary file classes. Where survival matters, the file objects are
 * closed first, then settle() applies the loss and the bytes or names on disk are compared. The
 * layer is shared state of the process, so the guard puts the previous file_io back when it goes.
 */
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_file_io.h"
#include "platform/rmm_wunbuf_file.h"
#include "platform/unbuffered_file.h"
#include "testing/temp_dir.h"

namespace trel {
namespace {

// Reads the whole file in binary, so no byte is translated. A file that cannot be opened also
// gives an empty string; exists() tells the two apart.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return filepath(path).exists(); }

// A layer installed over a temporary directory for as long as it lives.
class watched_dir {
public:
    // `layer` is built from tmp.path(), so `tmp` has to stay declared before it. install() answers
    // the file_io that was current, which is kept for the way back.
    watched_dir() : layer(directory(tmp.path())) { previous = file_io::install(&layer); }
    // Runs before the members are destroyed, so the process is not left pointing at a dead layer.
    ~watched_dir() { file_io::install(previous); }
    std::string file(const std::string& name) const { return tmp / name; }
    // Uninstalls the layer and settles the files.
    void settle(fault_file_io::loss how, std::uint64_t seed = 0)
    {
        // While the files are settled, the previous file_io is current, not the layer itself.
        file_io::install(previous);
        layer.settle(how, seed);
        // Installed again so that later operations are still seen and the destructor's
        // install(previous) still undoes something.
        file_io::install(&layer);
    }

    testkit::temp_dir tmp;
    fault_file_io layer;
    file_io* previous = nullptr;
};

// Writes at an explicit offset and hands back pwrite's answer unchanged, so that a short count or
// -1 reaches the test.
std::int64_t put(unbuffered_file& f, const std::string& bytes, std::int64_t at)
{
    return f.pwrite(bytes.data(), std::streamsize(bytes.size()), std::streampos(std::streamoff(at)));
}

struct write_fault_case {
    const char* name;
    fault_file_io::fault what;
    bool sticky;
    // What each of four writes of 8 bytes answers (-1: failed) and with which error.
    std::vector<std::int64_t> answers;
    // Compared only after a write that answered -1; the 0 in the short-write row is never looked
    // at.
    int error;
};

TEST(FaultFileIo, FaultAtTheKthWrite)
{
    using F = fault_file_io::fault;
    // The fault is armed for write 2. A short write of 8 bytes answers 4, and without `sticky`
    // write 3 works again; with it, writes 2, 3 and 4 all fail.
    const write_fault_case cases[] = {
        {"short", F::short_write, false, {8, 4, 8, 8}, 0},
        {"eio", F::eio, false, {8, -1, 8, 8}, EIO},
        {"enospc", F::enospc, false, {8, -1, 8, 8}, ENOSPC},
        {"full disk stays full", F::enospc, true, {8, -1, -1, -1}, ENOSPC},
        {"eio for good", F::eio, true, {8, -1, -1, -1}, EIO},
    };
    for (const write_fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory and layer for each row, so the count of writes starts again from zero.
        watched_dir w;
        w.layer.arm({c.what, 2, "", c.sticky, false});
        unbuffered_file f(filepath(w.file("a")));
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // Cleared so that an error left by an earlier write cannot satisfy the check below.
            errno = 0;
            const std::int64_t r = put(f, "abcdefgh", std::int64_t(i) * 8);
            EXPECT_EQ(r, c.answers[i]) << "write " << i + 1;
            if (r < 0) {
                EXPECT_EQ(errno, c.error);
            }
        }
        // Failed and short writes count as well, while creating the file does not.
        EXPECT_EQ(w.layer.writes(), 4u);
    }
}

TEST(FaultFileIo, PlanCountsOnlyTheFilesItNames)
{
    watched_dir w;
    // The count of 1 applies to names matching ".fix" only: the write to store.tsf comes first but
    // does not use it up, so the first write to 0123.fix is the one that fails.
    w.layer.arm({fault_file_io::fault::eio, 1, ".fix", false, false});
    unbuffered_file other(filepath(w.file("store.tsf")));
    unbuffered_file index(filepath(w.file("0123.fix")));
    EXPECT_EQ(put(other, "x", 0), 1);
    EXPECT_EQ(put(index, "x", 0), -1);
    EXPECT_EQ(put(other, "y", 1), 1);
    EXPECT_EQ(w.layer.faults(), 1u);
}

TEST(FaultFileIo, FilesOutsideTheRootPassThrough)
{
    testkit::temp_dir outside;
    watched_dir w;
    // A sticky fault from the first write on would hit whatever the layer counts, so a write that
    // succeeds shows it was not counted at all.
    w.layer.arm({fault_file_io::fault::eio, 1, "", true, false});
    unbuffered_file f(filepath(outside / "free"));
    EXPECT_EQ(put(f, "free", 0), 4);
    EXPECT_EQ(w.layer.writes(), 0u);
    EXPECT_EQ(contents(outside / "free"), "free");
}

struct crash_case {
    const char* name;
    // Counts creations, writes and forces together, unlike the write faults above, which count
    // writes alone.
    std::uint64_t at;
    // The change numbered `at` is itself only half done: "AAAA" torn at change 2 leaves "AA".
    bool torn;
    std::string after; // the file after the process died
};

TEST(FaultFileIo, CrashAfterTheKthChange)
{
    // Changes: 1 creation, 2 write "AAAA", 3 force, 4 write "BBBB", 5 write "CCCC".
    const crash_case cases[] = {
        {"after the creation", 1, false, ""},
        {"after the first write", 2, false, "AAAA"},
        {"first write torn", 2, true, "AA"},
        {"after the force", 3, false, "AAAA"},
        {"after the second write", 4, false, "AAAABBBB"},
        {"second write torn", 4, true, "AAAABB"},
    };
    for (const crash_case& c : cases) {
        SCOPED_TRACE(c.name);
        watched_dir w;
        w.layer.arm({fault_file_io::fault::crash, c.at, "", false, c.torn});
        {
            unbuffered_file f(filepath(w.file("a")));
            put(f, "AAAA", 0);
            // Rows that crash at change 1 or 2 are already dead here and the force throws; those
            // that crash at 4 get through it. Both must go on to the writes below.
            try {
                f.sync();
            } catch (const std::runtime_error&) {
            }
            put(f, "BBBB", 4);
            errno = 0;
            // The highest `at` is 4 and this is change 5, so each row has crashed by now.
            EXPECT_EQ(put(f, "CCCC", 8), -1) << "nothing is written once crashed";
            EXPECT_EQ(errno, EIO);
            EXPECT_THROW(f.sync(), std::runtime_error);
        }
        EXPECT_TRUE(w.layer.crashed());
        // Losing only the process keeps unforced bytes too: "BBBB" survives in the row that dies
        // after change 4, although no force followed it.
        w.settle(fault_file_io::loss::process);
        EXPECT_EQ(contents(w.file("a")), c.after);
    }
}

TEST(FaultFileIo, PowerLossKeepsWhatWasForced)
{
    watched_dir w;
    {
        unbuffered_file f(filepath(w.file("a")));
        // Forces the name "a" itself; without this the file's creation would be lost along with
        // its bytes.
        directory(w.tmp.path()).sync();
        put(f, "AAAA", 0);
        f.sync();
        put(f, "BBBB", 4);
        put(f, "CC", 0);
    }
    // Before the loss the file shows all three writes: "AAAABBBB" with "CC" laid over its start.
    EXPECT_EQ(contents(w.file("a")), "CCAABBBB");
    w.settle(fault_file_io::loss::power_forced_only);
    EXPECT_EQ(contents(w.file("a")), "AAAA");
}

TEST(FaultFileIo, PowerLossKeepsAPrefixOfWhatWasNotForced)
{
    // Forced "AAAA"; then "BBBB" at 4 and "CC" at 0, unforced.
    const std::set<std::string> whole = {"AAAA", "AAAABBBB", "CCAABBBB"};
    // Collects the results of all seeds, so that the last loop can show that each whole state
    // really occurs.
    std::set<std::string> seen;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        watched_dir w;
        {
            unbuffered_file f(filepath(w.file("a")));
            directory(w.tmp.path()).sync();
            put(f, "AAAA", 0);
            f.sync();
            put(f, "BBBB", 4);
            put(f, "CC", 0);
        }
        // The seed selects how much of the two unforced writes is kept; the forced "AAAA" has to
        // be there in any case.
        w.settle(fault_file_io::loss::power_prefix, seed);
        const std::string got = contents(w.file("a"));
        seen.insert(got);
        // Whole changes in order, the last maybe only begun.
        const bool prefix = whole.contains(got) ||
                            (got.size() > 4 && got.size() < 8 && got.rfind("AAAA", 0) == 0 &&
                             got.find_first_not_of('B', 4) == std::string::npos) ||
                            got == "CAAABBBB";
        // "BBBB" cut after one to three bytes gives a length of 5 to 7. "CC" cut after one gives
        // "CAAABBBB", in which "BBBB" is whole because it came earlier.
        EXPECT_TRUE(prefix) << got;
    }
    for (const std::string& s : whole)
        EXPECT_TRUE(seen.contains(s)) << s;
}

struct names_case {
    const char* name;
    bool force_dir_after_create;
    bool force_dir_after_rename;
    bool has_old;
    bool has_new;
};

TEST(FaultFileIo, PowerLossKeepsTheNamesOfTheLastDirectoryForce)
{
    // The file's bytes are forced in all rows, so only the directory forces decide. With the
    // creation forced but not the rename, the old name comes back.
    const names_case cases[] = {
        {"nothing forced", false, false, false, false},
        {"creation forced", true, false, true, false},
        {"rename forced", true, true, false, true},
    };
    for (const names_case& c : cases) {
        SCOPED_TRACE(c.name);
        watched_dir w;
        const directory dir(w.tmp.path());
        {
            unbuffered_file f(filepath(w.file("old")));
            put(f, "data", 0);
            f.sync();
        }
        if (c.force_dir_after_create)
            dir.sync();
        // Goes through the current file_io, as a direct system call would pass the layer by.
        ASSERT_EQ(file_io::current().rename(w.file("old").c_str(), w.file("new").c_str()), 0);
        if (c.force_dir_after_rename)
            dir.sync();
        w.settle(fault_file_io::loss::power_forced_only);
        EXPECT_EQ(exists(w.file("old")), c.has_old);
        EXPECT_EQ(exists(w.file("new")), c.has_new);
        if (c.has_old) {
            EXPECT_EQ(contents(w.file("old")), "data");
        }
        if (c.has_new) {
            EXPECT_EQ(contents(w.file("new")), "data");
        }
    }
}

TEST(FaultFileIo, StreamWritesAndTruncationsAreSeen)
{
    watched_dir w;
    {
        rmm_wunbuf_file f(filepath(w.file("m")));
        directory(w.tmp.path()).sync();
        f.wbegin() << "0123456789";
        // Moves the stream's buffered bytes into the file, so that the force after it covers them.
        // Each of the two flushes arrives as one write.
        f.out().flush();
        f.sync();
        f.wbegin(2) << "xx";
        f.out().flush();
        // At this point the file holds "01xx456789"; cutting it to 6 bytes leaves "01xx45". The
        // cut is a change but not counted by writes().
        ASSERT_EQ(file_io::current().truncate(w.file("m").c_str(), 6), 0);
    }
    EXPECT_EQ(w.layer.writes(), 2u);
    EXPECT_EQ(contents(w.file("m")), "01xx45");
    // Both the overwrite and the truncation came after the force, so the cut-off tail returns as
    // well.
    w.settle(fault_file_io::loss::power_forced_only);
    EXPECT_EQ(contents(w.file("m")), "0123456789");
}

} // namespace
} // namespace trel
