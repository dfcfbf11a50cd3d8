#pragma once
// The first line of a file a user names, such as one that holds a password:
// read no further than a stated bound whatever the file is (a device that
// never ends, a file without a line end, a file of any size), and refused
// in words beyond it. The bytes read are wiped once the line is taken.

#include <cstddef>
#include <optional>
#include <string>

namespace trel {

// The longest password line read from a file or a stream.
inline constexpr std::size_t password_line_limit = 4096;

struct first_line_read {
    // The line without its line end ("\n", or "\r\n"); none when it could
    // not be read.
    std::optional<std::string> line;
    // Set when nothing at all came before the end of the input.
    bool empty = false;
    // Why there is no line, in words.
    std::string why;
};

// Reads from the descriptor up to and with the first line feed, one byte at
// a time, so that nothing past the line is taken from a stream shared with
// others (standard input). A line of more than `limit` bytes is refused
// once `limit` + 1 bytes came without a line feed; the end of the input
// ends the line.
first_line_read first_line(int fd, std::size_t limit);

// The first line of the file at path, read as above; a file that cannot be
// opened or read is refused, saying why.
first_line_read first_line_of_file(const std::string& path, std::size_t limit);

} // namespace trel
