/*
 * Takes the first line from a descriptor and returns either the line or the reason there is none.
 * The path version opens the file, passes the descriptor on and closes it afterwards. A line is
 * handed out only once a line feed or the end of input is reached within the limit.
 */
#include "platform/first_line.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace trel {

first_line_read first_line(int fd, std::size_t limit)
{
    first_line_read out;
    std::string text;
    // Room for the whole line at once: a buffer that grows leaves copies
    // behind that are not wiped.
    text.reserve(std::min<std::size_t>(limit, std::size_t(1) << 16));
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.why = std::generic_category().message(errno);
            break;
        }
        if (n == 0 || c == '\n') {
            out.empty = n == 0 && text.empty();
            ended = true;
            break;
        }
        // Tested after the line feed and before storing: with limit 3, "abc" and a line feed pass,
        // while "abcd" is refused at the d. A carriage return counts towards the limit.
        if (text.size() == limit) {
            out.why = fmt::format("its first line is longer than {} bytes", limit);
            break;
        }
        text.push_back(c);
    }
    if (ended) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        out.line = text;
    }
    // The line's copy is the caller's; this one goes.
    text.assign(text.capacity(), '\0');
    return out;
}

first_line_read first_line_of_file(const std::string& path, std::size_t limit)
{
    int fd = -1;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        first_line_read out;
        out.why = std::generic_category().message(errno);
        return out;
    }
    first_line_read out = first_line(fd, limit);
    ::close(fd);
    return out;
}

} // namespace trel
