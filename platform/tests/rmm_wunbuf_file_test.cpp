/*
 * Exercises an object that maps a file for reading and writes to it through the descriptor side.
 * The tests write with pwrite or the write stream and then look at the same bytes through base(),
 * the read stream or pread, which must agree without a sync between them. Others cover empty
 * ranges, remapping, offsets beyond 32 bits, and what is left after a failure or a close. Each
 * test gets its own temporary directory and starts without a file unless it calls write_file.
 */
#include "platform/rmm_wunbuf_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"

namespace trel {
namespace {

// The 64-bit type matters: 6 * gib is 6442450944, which a 32-bit product could not hold.
constexpr std::uint64_t gib = std::uint64_t(1) << 30;

class RmmWunbufFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer uses it.
    trel::testkit::temp_dir tmp;
    filepath path{tmp / "store"};

    void write_file(const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a test maps it.
        std::ofstream(path.str(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
};

TEST_F(RmmWunbufFileTest, MissingFileWithoutLengthIsAnEmptyRange) {
    rmm_wunbuf_file f(path);
    // Construction alone has created the file.
    EXPECT_TRUE(f.exist());
    EXPECT_EQ(f.mapped_size(), 0u);
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.base(), nullptr);
    // Reading the empty range gives end-of-file, not a fault.
    EXPECT_EQ(f.in().get(), std::char_traits<char>::eof());
    EXPECT_TRUE(f.in().eof());
    // The failed get left the stream in a failed state, in which tellg returns -1; rend must clear
    // that state for the position below to read 0.
    EXPECT_TRUE(f.rend(0));
    EXPECT_EQ(f.in().tellg(), 0);
}

TEST_F(RmmWunbufFileTest, WritesShowThroughTheMapAtOnce) {
    write_file(std::string(100, 'a'));
    rmm_wunbuf_file f(directory(tmp.path()), filepath("store"));
    ASSERT_EQ(f.mapped_size(), 100u);
    EXPECT_EQ(std::string(f.base(), 100), std::string(100, 'a'));
    EXPECT_EQ(f.pwrite("12345678", 8, 10), 8);
    EXPECT_EQ(std::string(f.base() + 10, 8), "12345678");
    // Through the write stream as well; without a length it stands at the end.
    EXPECT_EQ(f.out().tellp(), 100);
    f.wbegin(20).write("xyz", 3);
    EXPECT_EQ(std::string(f.base() + 20, 3), "xyz");
    // The read stream views the same bytes.
    char buf[8];
    f.rbegin(10).read(buf, 8);
    EXPECT_EQ(std::string(buf, 8), "12345678");
    // Counted from the end of the 100-byte range: 100 - 80 = 20, where "xyz" was written.
    f.rend(-80).read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
}

TEST_F(RmmWunbufFileTest, AWindowLongerThanTheFileLetsItGrow) {
    write_file(std::string(100, 'a'));
    rmm_wunbuf_file f(path, 1'000'000);
    EXPECT_EQ(f.mapped_size(), 1'000'000u);
    EXPECT_EQ(f.size(), 100);
    // With an explicit length the write stream starts at 0, not at the end of the file.
    EXPECT_EQ(f.out().tellp(), 0);
    std::string grow(200, 'g');
    EXPECT_EQ(f.pwrite(grow.data(), 200, 100), 200);
    EXPECT_EQ(f.size(), 300);
    // Reads through base() should stay below size(): touching a mapped page that lies wholly past
    // the end of the file raises SIGBUS.
    EXPECT_EQ(std::string(f.base() + 100, 200), grow);
    char buf[4];
    // Only bytes 298 and 299 exist, so the read comes back short.
    EXPECT_EQ(f.pread(buf, 4, 298), 2);
    EXPECT_EQ(f.pread(buf, 4, 300), 0);
}

TEST_F(RmmWunbufFileTest, RemapGivesANewRangeAndRestartsTheReadStream) {
    write_file("0123456789");
    rmm_wunbuf_file f(path, 4);
    char buf[10];
    f.in().read(buf, 3);
    f.in().read(buf, 3); // runs past the 4-byte range
    EXPECT_TRUE(f.in().eof());
    f.remap(10);
    EXPECT_EQ(f.mapped_size(), 10u);
    EXPECT_TRUE(f.in().good());
    EXPECT_EQ(f.in().tellg(), 0);
    f.in().read(buf, 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // Zero means an empty range here, not the whole 10-byte file.
    f.remap(0);
    EXPECT_EQ(f.base(), nullptr);
    EXPECT_EQ(f.mapped_size(), 0u);
    EXPECT_EQ(f.in().get(), std::char_traits<char>::eof());
}

TEST_F(RmmWunbufFileTest, OpenFailureThrowsThePlatformText) {
    try {
        // The parent directory does not exist, so the file cannot be created. The text must match
        // exactly, with no path added.
        rmm_wunbuf_file f(filepath(tmp / "missing/store"), 4096);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
}

TEST_F(RmmWunbufFileTest, FailedMapThrowsAndLeavesNoDescriptor) {
    // A constructor that throws gets no destructor call, so it has to close its descriptor itself.
    int before = trel::testkit::open_descriptor_count();
    // More address space than any process gets.
    EXPECT_THROW(rmm_wunbuf_file(path, std::uint64_t(1) << 62), std::runtime_error);
    EXPECT_EQ(trel::testkit::open_descriptor_count(), before);

    rmm_wunbuf_file f(path, 16);
    EXPECT_THROW(f.remap(std::uint64_t(1) << 62), std::runtime_error);
    // After a failed remap the object stays usable but empty: the old 16-byte range is gone, and
    // the read stream reports end-of-file instead of reading unmapped memory.
    EXPECT_EQ(f.base(), nullptr);
    EXPECT_EQ(f.mapped_size(), 0u);
    EXPECT_EQ(f.in().get(), std::char_traits<char>::eof());
}

TEST_F(RmmWunbufFileTest, SparseFileBeyondFourGibibytes) {
    const std::uint64_t window = 6 * gib;
    rmm_wunbuf_file f(path, window);
    // The odd 12305 bytes keep the offset off a page boundary. Cut to 32 bits it would become 1
    // GiB + 12305, which lies in the file's hole and so reads as zeros.
    const std::uint64_t far = 5 * gib + 4096 * 3 + 17;
    const std::string payload = "past 4 GiB";
    ASSERT_EQ(f.pwrite(payload.data(), std::streamsize(payload.size()), std::streamoff(far)),
              std::int64_t(payload.size()));
    EXPECT_EQ(f.size(), std::streamoff(far + payload.size()));
    // Visible at once through the map, at the full 64-bit offset...
    EXPECT_EQ(std::string(f.base() + far, payload.size()), payload);
    // ...and not at the offset cut to 32 bits.
    EXPECT_EQ(std::string(f.base() + (far - 4 * gib), payload.size()),
              std::string(payload.size(), '\0'));
    // The write stream and the read stream reach it too.
    f.wbegin(std::streamoff(far)).write("P", 1);
    EXPECT_EQ(f.base()[far], 'P');
    char buf[16];
    f.rbegin(std::streamoff(far)).read(buf, std::streamsize(payload.size()));
    EXPECT_EQ(std::string(buf, payload.size()), "Past 4 GiB");
    EXPECT_EQ(f.in().tellg(), std::streamoff(far + payload.size()));
    EXPECT_EQ(f.pread(buf, 4, std::streamoff(far)), 4);
    EXPECT_EQ(std::string(buf, 4), "Past");
}

TEST_F(RmmWunbufFileTest, SyncForcesTheData) {
    rmm_wunbuf_file f(path, 4096);
    EXPECT_EQ(f.pwrite("abc", 3, 0), 3);
    EXPECT_NO_THROW(f.sync());
    EXPECT_NO_THROW(f.parent().sync());
    EXPECT_EQ(f.path(), path);
}

TEST_F(RmmWunbufFileTest, ClosingReleasesMapAndDescriptor) {
    int before = trel::testkit::open_descriptor_count();
    {
        // The inner scope runs the destructor before the descriptors are counted; the ifstream
        // opens after the count so as not to disturb it.
        rmm_wunbuf_file f(path, 4096);
        f.pwrite("z", 1, 0);
    }
    EXPECT_EQ(trel::testkit::open_descriptor_count(), before);
    std::ifstream in(path.str());
    EXPECT_EQ(in.get(), 'z');
}

} // namespace
} // namespace trel
