// The first line of a file a user names: read up to a bound, whatever the
// file is, and refused in words beyond it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/first_line.h"
#include "testing/temp_dir.h"

namespace first_line_test {

TEST(first_line, files_give_their_first_line_up_to_the_bound)
{
    trel::testkit::temp_dir dir;
    // Small enough for the rows to sit exactly on the bound and one byte past it. The line end is
    // not counted: sixteen bytes and "\n" are read, seventeen are refused.
    constexpr std::size_t limit = 16;
    const std::string sixteen(16, 'x');
    const struct {
        const char* name;
        std::string bytes;
        bool read;
        std::string line;
        // Tells a file without any bytes from one whose first line is empty; both give the line
        // "".
        bool empty;
    } rows[] = {
        {"a line", "secret\nnext\n", true, "secret", false},
        {"a line ended by CR LF", "secret\r\nnext", true, "secret", false},
        {"no line end", "secret", true, "secret", false},
        {"an empty first line", "\nsecret\n", true, "", false},
        {"an empty file", "", true, "", true},
        {"a line as long as the bound", sixteen + "\n", true, sixteen, false},
        {"a line as long as the bound, no line end", sixteen, true, sixteen, false},
        {"a line longer than the bound", sixteen + "y\n", false, "", false},
        {"bytes without a line end past the bound", std::string(100000, 'z'), false, "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir / "file";
        // All rows reuse one path, so the old bytes are truncated first. The unnamed stream closes
        // at the end of the statement, which puts the bytes in the file before it is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes;
        const trel::first_line_read got = trel::first_line_of_file(path, limit);
        // Must stop the test on a mismatch, since the line is dereferenced below.
        ASSERT_EQ(got.line.has_value(), r.read) << got.why;
        if (r.read) {
            EXPECT_EQ(*got.line, r.line);
            EXPECT_EQ(got.empty, r.empty);
        } else {
            EXPECT_EQ(got.why, "its first line is longer than 16 bytes");
        }
    }
}

TEST(first_line, what_is_no_file_of_lines_is_refused_saying_why)
{
    trel::testkit::temp_dir dir;
    const struct {
        const char* name;
        std::string path;
        const char* why;
    } rows[] = {
        {"a device without end", "/dev/zero", "its first line is longer than 4096 bytes"},
        {"a directory", dir.path(), "Is a directory"},
        {"nothing there", dir / "missing", "No such file or directory"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // /dev/zero never ends and holds no line end, so only the limit makes this call return.
        const trel::first_line_read got = trel::first_line_of_file(r.path, trel::password_line_limit);
        EXPECT_FALSE(got.line.has_value());
        EXPECT_EQ(got.why, r.why);
    }
}

TEST(first_line, a_stream_keeps_what_follows_the_line)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string sent = "first\nsecond";
    // Twelve bytes fit into the pipe's buffer, so the write does not wait for a reader.
    ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), ssize_t(sent.size()));
    ::close(fds[1]);
    // The limit of 64 would allow all twelve bytes to be taken, but only the six of "first\n" may
    // be consumed.
    const trel::first_line_read got = trel::first_line(fds[0], 64);
    ASSERT_TRUE(got.line.has_value());
    EXPECT_EQ(*got.line, "first");
    // Zeroed, so that the six bytes read next are followed by a terminator.
    char rest[16] = {};
    EXPECT_EQ(::read(fds[0], rest, sizeof rest), 6);
    EXPECT_EQ(std::string(rest), "second");
    ::close(fds[0]);
}

} // namespace first_line_test
