/*
 * Tests input and output streams laid directly over a fixed range of memory that the caller
 * provides. Reading past the range ends in end of file, writing past it makes the stream bad, and
 * seeks are allowed from the start up to and including the end. A refused seek leaves the position
 * alone, which tests see only after clear(), because tellg() and tellp() answer -1 on a failed
 * stream. Two tests repeat this over a 5 GiB mapping, where offsets no longer fit in 32 bits.
 */
#include "platform/memstream.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace streamtools {
namespace {

// Held in 64 bits so that products such as 5 * gib do not overflow.
constexpr std::int64_t gib = std::int64_t(1) << 30;

// A large range of which only the pages touched take memory.
class sparse_range {
public:
    explicit sparse_range(std::size_t length) : length_(length) {
        void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // On failure `data_` stays null; the tests check for that before they use the range.
        if (at != MAP_FAILED)
            data_ = static_cast<char*>(at);
    }
    ~sparse_range() {
        if (data_)
            ::munmap(data_, length_);
    }
    // Not copyable, because two copies would unmap the same range twice.
    sparse_range(const sparse_range&) = delete;
    sparse_range& operator=(const sparse_range&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return length_; }

private:
    std::size_t length_;
    char* data_ = nullptr;
};

TEST(IMemStreamTest, EmptyRangeGivesEndOfFile) {
    // A null pointer is accepted together with a length of 0.
    imemstream in(nullptr, 0);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
}

TEST(IMemStreamTest, ShortReadDeliversWhatIsThere) {
    const char data[] = "abcdef";
    // The array also holds a terminating NUL; the length 6 leaves it out.
    imemstream in(data, 6);
    char buf[10] = {};
    in.read(buf, 10);
    EXPECT_EQ(in.gcount(), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
}

TEST(IMemStreamTest, CharactersPutBackAndFormattedInput) {
    const std::string data = "42 word";
    imemstream in(data.data(), data.size());
    EXPECT_EQ(in.peek(), '4');
    EXPECT_EQ(in.get(), '4');
    // If the '4' did not come back, the number read below would be 2 and not 42.
    EXPECT_TRUE(in.unget());
    int n = 0;
    std::string w;
    in >> n >> w;
    EXPECT_EQ(n, 42);
    EXPECT_EQ(w, "word");
    EXPECT_TRUE(in.eof());
    in.clear();
    in.seekg(0);
    EXPECT_FALSE(in.unget()); // nothing before the start
}

TEST(IMemStreamTest, SeeksWithinTheRangeAndRefusedOutside) {
    const std::string data = "0123456789";
    struct seek_case {
        std::streamoff start;
        std::streamoff offset;
        std::ios_base::seekdir dir;
        std::streamoff expected; // -1: refused, the position stays at `start`
    };
    // Position 10, just behind the last byte, is valid, while 11 and -1 are not. Adding the
    // largest offset to position 5 would overflow a signed number, so the range check must not
    // depend on that sum.
    const std::vector<seek_case> cases = {
        {0, 4, std::ios_base::beg, 4},
        {0, 10, std::ios_base::beg, 10},
        {0, 11, std::ios_base::beg, -1},
        {0, -1, std::ios_base::beg, -1},
        {5, 3, std::ios_base::cur, 8},
        {5, -5, std::ios_base::cur, 0},
        {5, -6, std::ios_base::cur, -1},
        {5, 6, std::ios_base::cur, -1},
        {5, 0, std::ios_base::end, 10},
        {5, -10, std::ios_base::end, 0},
        {5, 1, std::ios_base::end, -1},
        {5, std::numeric_limits<std::streamoff>::max(), std::ios_base::cur, -1},
        {5, std::numeric_limits<std::streamoff>::min(), std::ios_base::end, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.offset) + " dir " +
                     std::to_string(int(c.dir)));
        imemstream in(data.data(), data.size());
        in.seekg(c.start);
        in.seekg(c.offset, c.dir);
        if (c.expected < 0) {
            EXPECT_TRUE(in.fail());
            // The position can be asked for only once the failure is cleared, and it must still be
            // the one before the refused seek.
            in.clear();
            EXPECT_EQ(in.tellg(), c.start);
        } else {
            EXPECT_FALSE(in.fail());
            EXPECT_EQ(in.tellg(), c.expected);
        }
    }
    imemstream in(data.data(), data.size());
    in.seekg(0, std::ios_base::end);
    EXPECT_EQ(in.tellg(), 10);
    // Seeks by absolute position, which takes a different path through the buffer than an offset
    // with a direction.
    EXPECT_FALSE(in.seekg(std::streampos(11)));
}

TEST(IMemStreamTest, ReadsAcrossTwoGibibyteOffsets) {
    sparse_range range(5 * gib);
    ASSERT_NE(range.data(), nullptr);
    // The first mark puts three bytes on each side of the 2 GiB border, the second lies beyond
    // what 32 bits can hold, and the third ends exactly with the range.
    const std::int64_t marks[] = {2 * gib - 3, 4 * gib + 7, 5 * gib - 4};
    std::memcpy(range.data() + marks[0], "abcdef", 6); // straddles 2 GiB
    std::memcpy(range.data() + marks[1], "ghij", 4);
    std::memcpy(range.data() + marks[2], "klmn", 4); // the last bytes

    imemstream in(range.data(), range.size());
    char buf[8];
    // Relative moves further than 32 bits can carry, forwards and back.
    in.seekg(marks[0], std::ios_base::cur);
    ASSERT_TRUE(in.read(buf, 6));
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    // The six bytes read have moved the position too, so the distance is 2 GiB + 4, more than a
    // signed 32-bit number holds.
    in.seekg(marks[1] - (marks[0] + 6), std::ios_base::cur);
    EXPECT_EQ(in.tellg(), marks[1]);
    ASSERT_TRUE(in.read(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "ghij");
    in.seekg(-4, std::ios_base::end);
    EXPECT_EQ(in.tellg(), marks[2]);
    ASSERT_TRUE(in.read(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "klmn");
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    // The read at the end set eof and fail, which would make the position unreadable.
    in.clear();
    // From the end at 5 GiB back to the first mark, a move of 3 GiB + 3 bytes.
    in.seekg(-(5 * gib) + marks[0], std::ios_base::cur);
    EXPECT_EQ(in.tellg(), marks[0]);
    EXPECT_EQ(in.get(), 'a');
    // Past the end of the large range is refused too.
    EXPECT_FALSE(in.seekg(3 * gib + 3, std::ios_base::cur));
    in.clear();
    // After the 'a' the position is 2 GiB - 2, so this move lands exactly on the end at 5 GiB; the
    // one above, a byte longer, was refused.
    EXPECT_TRUE(in.seekg(3 * gib + 2, std::ios_base::cur));
    EXPECT_EQ(in.tellg(), 5 * gib);
    in.seekg(marks[0] + 1);
    in.clear();
    EXPECT_EQ(in.tellg(), marks[0] + 1);
}

TEST(OMemStreamTest, WritesWhatFitsAndGoesBad) {
    char buf[10];
    std::memset(buf, '.', sizeof buf);
    omemstream out(buf, 10);
    // Two bytes more than there is room for: the first ten are stored all the same and then the
    // stream goes bad.
    out.write("0123456789AB", 12);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // Asks the buffer directly, because tellp() answers -1 on a bad stream.
    EXPECT_EQ(out.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::out), 10);

    char small[3];
    omemstream chars(small, 3);
    chars << 'a' << 'b' << 'c';
    // Filling the range to its last byte is no error; only the fourth character is, and it changes
    // nothing in `small`.
    EXPECT_TRUE(chars.good());
    chars << 'd';
    EXPECT_TRUE(chars.bad());
    EXPECT_EQ(std::string(small, 3), "abc");
}

TEST(OMemStreamTest, SeeksWithinTheRangeAndRefusedOutside) {
    char buf[10];
    std::memset(buf, '.', sizeof buf);
    omemstream out(buf, 10);
    out.write("abc", 3);
    EXPECT_EQ(out.tellp(), 3);
    EXPECT_FALSE(out.seekp(11));
    out.clear();
    EXPECT_EQ(out.tellp(), 3);
    EXPECT_FALSE(out.seekp(-4, std::ios_base::cur));
    out.clear();
    EXPECT_FALSE(out.seekp(1, std::ios_base::end));
    out.clear();
    EXPECT_EQ(out.tellp(), 3);
    // The end is that of the range, not of what was written so far: 10 - 2 is 8, although only
    // three bytes are in. "YZ" then fills the last two places.
    EXPECT_TRUE(out.seekp(-2, std::ios_base::end));
    out.write("YZ", 2);
    EXPECT_EQ(out.tellp(), 10);
    EXPECT_TRUE(out.seekp(1));
    out << 'B';
    // Seeking writes nothing, so the bytes passed over keep their dots.
    EXPECT_EQ(std::string(buf, 10), "aBc.....YZ");
}

TEST(OMemStreamTest, WritesPastTwoGibibytes) {
    sparse_range range(5 * gib);
    ASSERT_NE(range.data(), nullptr);
    omemstream out(range.data(), range.size());
    // Moves by more than 2 GiB in one step from position 0.
    out.seekp(3 * gib, std::ios_base::cur);
    out.write("far", 3);
    EXPECT_EQ(out.tellp(), 3 * gib + 3);
    // From 3 GiB + 3 back by 2 GiB, so "near" starts at 1 GiB + 3.
    out.seekp(-(2 * gib), std::ios_base::cur);
    out.write("near", 4);
    out.seekp(-1, std::ios_base::end);
    out.put('Z');
    EXPECT_TRUE(out.good());
    EXPECT_EQ(out.tellp(), 5 * gib);
    // The 'Z' took the last byte, so there is no room left and the stream goes bad.
    out.put('!');
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(std::string(range.data() + 3 * gib, 3), "far");
    EXPECT_EQ(std::string(range.data() + gib + 3, 4), "near");
    EXPECT_EQ(range.data()[5 * gib - 1], 'Z');
}

} // namespace
} // namespace streamtools
