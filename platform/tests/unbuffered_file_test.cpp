/*
 * Exercises a file object that offers an unbuffered stream and positional calls over one
 * descriptor. Tests run on a path in a temporary directory and often compare the stream's own
 * answers with the bytes a second, independent open finds while the object is still alive, so
 * output held back in memory would fail them. They cover opening and its errors, the position
 * shared by reading and writing, the byte read ahead by character input, offsets beyond 32 bits,
 * descriptor release and read-only mode.
 */
#include "platform/unbuffered_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"

namespace trel {
namespace {

// The cast comes before the shift so that products such as 5 * unbuf_gib are computed in 64 bits.
constexpr std::int64_t unbuf_gib = std::int64_t(1) << 30;

// Reads through its own descriptor, so it sees only bytes already handed to the system. An empty
// file gives an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// GoogleTest builds a new fixture for each test. `path` is declared after `tmp` because its
// initializer uses it.
class UnbufferedFileTest : public ::testing::Test {
protected:
    trel::testkit::temp_dir tmp;
    filepath path{tmp / "f"};
};

TEST_F(UnbufferedFileTest, OpeningAMissingFileCreatesItEmpty) {
    unbuffered_file f(path);
    EXPECT_TRUE(f.exist());
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.path(), path);
    EXPECT_EQ(f.parent().path(), filepath(tmp.path()));
}

TEST_F(UnbufferedFileTest, OpeningKeepsTheContents) {
    // The temporary stream is destroyed at the end of this statement, which writes the bytes out
    // before the file is opened again.
    std::ofstream(path.str()) << "kept";
    unbuffered_file f(directory(tmp.path()), filepath("f"));
    EXPECT_EQ(f.size(), 4);
}

TEST_F(UnbufferedFileTest, OpenFailureThrowsThePlatformText) {
    try {
        unbuffered_file f(filepath(tmp / "no/such/dir/f"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
}

TEST_F(UnbufferedFileTest, NewFilesTakeMode0666ReducedByTheMask) {
    // 0666 without the bits of 027 leaves 0640. The mask belongs to the whole process, so it is
    // put back before an assertion can leave the test.
    mode_t old = ::umask(027);
    { unbuffered_file f(path); }
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(UnbufferedFileTest, DescriptorIsCloseOnExec) {
    int before = trel::testkit::open_descriptor_count();
    unbuffered_file f(path);
    ASSERT_EQ(trel::testkit::open_descriptor_count(), before + 1);
    // The newest descriptor is the file's; find it by its target.
    bool found = false;
    for (int fd = 3; fd < 1024; ++fd) {
        char target[4096];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminator, so one byte of the array is kept free for the zero written
        // below.
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        // The /proc link names the resolved file, so the expected path is resolved too, in case
        // the temporary directory is reached through a symbolic link.
        if (filepath(target) == path.realpath()) {
            found = true;
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(UnbufferedFileTest, OneSharedPositionForReadingAndWriting) {
    unbuffered_file f(path);
    f.wbegin(0).write("01234567", 8);
    ASSERT_TRUE(f.out().good());
    EXPECT_EQ(f.out().tellp(), 8);
    EXPECT_EQ(f.in().tellg(), 8);
    f.out().write("89", 2);
    char buf[16] = {};
    f.rbegin(0).read(buf, 8);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(f.out().tellp(), 8);
    // Reading more than remains: a short read sets eof and fail...
    EXPECT_FALSE(f.in().read(buf, 5));
    // The file holds ten bytes and the position is 8, so a request for 5 yields only "89".
    EXPECT_EQ(f.in().gcount(), 2);
    EXPECT_TRUE(f.in().eof());
    // ...and positioning again clears that state.
    EXPECT_TRUE(f.rbegin(2).read(buf, 3));
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_TRUE(f.rend(-2).read(buf, 2));
    EXPECT_EQ(std::string(buf, 2), "89");
}

// size() moves the position to 3 even though wbegin(0) came before it, so "de" is appended. The
// contents go from "abc" to "abcde", "abcdef" and finally "aBcdef".
TEST_F(UnbufferedFileTest, SizeLeavesThePositionAtTheEnd) {
    unbuffered_file f(path);
    f.out().write("abc", 3);
    f.wbegin(0);
    EXPECT_EQ(f.size(), 3);
    f.out().write("de", 2);
    f.wend(0).write("f", 1);
    f.wbegin(1).write("B", 1);
    EXPECT_EQ(read_all(path.str()), "aBcdef");
}

TEST_F(UnbufferedFileTest, PositionalWritesAndReadsLeaveTheStreamAlone) {
    unbuffered_file f(path);
    f.out().write("xy", 2);
    EXPECT_EQ(f.pwrite("abcd", 4, 100), 4);
    // Checked before size(), which would itself move the position.
    EXPECT_EQ(f.in().tellg(), 2);
    EXPECT_EQ(f.size(), 104);
    char buf[16];
    // The file is 104 bytes long, so 9 remain from offset 95: five zero bytes of the gap (95 to
    // 99) and the four written at 100.
    EXPECT_EQ(f.pread(buf, 10, 95), 9);
    EXPECT_EQ(std::string(buf, 9), std::string(5, '\0') + "abcd");
    EXPECT_EQ(f.pread(buf, 10, 104), 0);
    EXPECT_EQ(f.pread(buf, 10, 1000), 0);
    // A negative offset or count is turned down with -1 before any system call.
    EXPECT_EQ(f.pread(buf, 10, -1), -1);
    EXPECT_EQ(f.pwrite(buf, -1, 0), -1);
}

TEST_F(UnbufferedFileTest, PositionalCallsPastFourGibibytes) {
    // A sparse file: only the pages written take space.
    unbuffered_file f(path);
    // Too large for 32 bits, signed or unsigned. Cut to 32 bits it would become 1 GiB + 123, the
    // place checked further down.
    const std::int64_t far = 5 * unbuf_gib + 123;
    const std::string payload = "beyond 32 bits";
    ASSERT_EQ(f.pwrite(payload.data(), std::streamsize(payload.size()), far),
              std::int64_t(payload.size()));
    EXPECT_EQ(f.size(), far + std::int64_t(payload.size()));
    char buf[64] = {};
    EXPECT_EQ(f.pread(buf, 64, far), std::int64_t(payload.size()));
    EXPECT_EQ(std::string(buf, payload.size()), payload);
    // The same offset modulo 4 GiB holds nothing.
    EXPECT_EQ(f.pread(buf, 4, far - 4 * unbuf_gib), 4);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    // The stream reaches it with 64-bit positions too.
    std::istream& in = f.rbegin(far);
    EXPECT_EQ(in.tellg(), far);
    in.read(buf, std::streamsize(payload.size()));
    EXPECT_EQ(std::string(buf, payload.size()), payload);
}

TEST_F(UnbufferedFileTest, CharacterInputLosesNoBytes) {
    std::ofstream(path.str()) << "12 abc xyz";
    unbuffered_file f(path);
    std::istream& in = f.rbegin(0);
    int number = 0;
    std::string word;
    in >> number >> word;
    EXPECT_EQ(number, 12);
    EXPECT_EQ(word, "abc");
    // Extraction had to look at the space at offset 6 to end the word, so the descriptor had moved
    // on to 7. tellg leaves that unread byte out.
    EXPECT_EQ(in.tellg(), 6);
    EXPECT_EQ(in.get(), ' ');
    EXPECT_EQ(in.peek(), 'x');
    EXPECT_EQ(in.tellg(), 7);
    char buf[2];
    in.read(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "xy");
    EXPECT_EQ(in.get(), 'z');
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST_F(UnbufferedFileTest, WritingAfterAPeekWritesAtTheLogicalPosition) {
    std::ofstream(path.str()) << "abcdef";
    unbuffered_file f(path);
    std::iostream& io = f.io();
    io.seekg(2);
    EXPECT_EQ(io.peek(), 'c'); // reads one byte ahead
    io.write("X", 1);          // must land on 'c', not on 'd'
    EXPECT_EQ(io.get(), 'd');
    EXPECT_EQ(io.get(), 'e');
    // The byte just consumed is still in the one-byte get area, so stepping back works once. The
    // position goes from 5 to 4, and 'Y' replaces 'e'.
    io.unget();
    EXPECT_EQ(io.tellg(), 4);
    io.put('Y');
    EXPECT_EQ(read_all(path.str()), "abXdYf");
}

TEST_F(UnbufferedFileTest, RelativeSeekAfterAPeek) {
    std::ofstream(path.str()) << "0123456789";
    unbuffered_file f(path);
    std::istream& in = f.rbegin(3);
    EXPECT_EQ(in.peek(), '3');
    // The peek left the descriptor at 4 while the logical position is 3. The seek must count from
    // 3 and so reach 5.
    in.seekg(2, std::ios_base::cur);
    EXPECT_EQ(in.get(), '5');
    in.seekg(-3, std::ios_base::cur);
    EXPECT_EQ(in.get(), '3');
}

TEST_F(UnbufferedFileTest, FormattedOutputReachesTheFileWithoutFlush) {
    unbuffered_file f(path);
    // Numbers are formatted into several small writes, and the file is read back here with the
    // object still open and no flush made.
    f.out() << "n=" << 42 << ' ' << 1.5;
    EXPECT_EQ(read_all(path.str()), "n=42 1.5");
}

TEST_F(UnbufferedFileTest, SyncForcesAndKeepsThePosition) {
    unbuffered_file f(path);
    f.out().write("abcd", 4);
    f.rbegin(1);
    EXPECT_EQ(f.in().get(), 'b');
    // Leaves 'c' read ahead, so the descriptor stands at 3 when sync is called. The position must
    // still be 2 afterwards, with 'c' read again.
    EXPECT_EQ(f.in().peek(), 'c');
    EXPECT_NO_THROW(f.sync());
    EXPECT_NO_THROW(f.parent().sync());
    EXPECT_EQ(f.in().tellg(), 2);
    EXPECT_EQ(f.in().get(), 'c');
}

TEST_F(UnbufferedFileTest, FailedSeekSetsFail) {
    unbuffered_file f(path);
    f.out().write("abc", 3);
    // The target would lie before the start of the file. The next rbegin succeeds because it
    // clears the fail state first.
    EXPECT_FALSE(f.rbegin(-10));
    EXPECT_TRUE(f.in().fail());
    EXPECT_TRUE(f.rbegin(1));
}

TEST_F(UnbufferedFileTest, ClosingReleasesTheDescriptor) {
    int before = trel::testkit::open_descriptor_count();
    {
        unbuffered_file f(path);
        f.out().write("x", 1);
    }
    EXPECT_EQ(trel::testkit::open_descriptor_count(), before);
    EXPECT_EQ(read_all(path.str()), "x");
}

// A read-only open reads what is there, never creates, and no write through
// either path reaches the file.
TEST_F(UnbufferedFileTest, ReadOnlyOpenReadsAndNeverWrites) {
    std::ofstream(path.str()) << "kept bytes";
    {
        unbuffered_file f(path, unbuffered_file::read_only);
        EXPECT_EQ(f.size(), 10);
        char got[4] = {};
        EXPECT_EQ(f.pread(got, 4, 5), 4);
        EXPECT_EQ(std::string(got, 4), "byte");
        // errno is compared straight after this call, before another call can change it.
        EXPECT_EQ(f.pwrite("XX", 2, 0), -1);
        EXPECT_EQ(errno, EBADF);
        // The refused write sets badbit, which the rbegin below clears so that reading can go on.
        f.wbegin(0) << "YY";
        EXPECT_TRUE(f.out().bad());
        std::string word;
        f.rbegin(0) >> word;
        EXPECT_EQ(word, "kept");
    }
    EXPECT_EQ(read_all(path.str()), "kept bytes");
}

// Each row must throw its system text and leave the descriptor count unchanged. The directory row
// matters most for the count: there the open itself succeeds, and the constructor has to close the
// descriptor before throwing.
TEST_F(UnbufferedFileTest, ReadOnlyOpenRefusesWhatItCannotRead) {
    struct row {
        const char* what;
        std::string path;
        const char* text;
    };
    const std::string plain = tmp / "plain";
    std::ofstream(plain) << "x";
    const row rows[] = {
        {"missing file", tmp / "missing", "No such file or directory"},
        {"missing directory", tmp / "no/such/f", "No such file or directory"},
        {"directory", tmp.path(), "Is a directory"},
        {"file as directory", plain + "/f", "Not a directory"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int before = trel::testkit::open_descriptor_count();
        try {
            unbuffered_file f(filepath(r.path), unbuffered_file::read_only);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
        EXPECT_EQ(trel::testkit::open_descriptor_count(), before);
    }
    // The failed read-only open must not have created the file.
    EXPECT_FALSE(filepath(tmp / "missing").exists());
}

} // namespace
} // namespace trel
