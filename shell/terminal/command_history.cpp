#include "shell/terminal/command_history.h"

#include "shell/terminal/scrub_passwords.h"
#include "shell/terminal/utf8_text.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane_admin {

namespace {

// Opens the history file without following a link and without waiting on a
// pipe, and keeps it only when it is a regular file of this user; the
// descriptor, or -1.
int open_history(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

command_history::command_history(std::string path) : path_(std::move(path))
{
    fd_ = open_history(path_, O_WRONLY | O_APPEND | O_CREAT);
    // A file left readable by others by an earlier version becomes private.
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && (st.st_mode & 07777) != 0600)
        ::fchmod(fd_, 0600);
}

command_history::~command_history()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void command_history::load_history()
{
    const int fd = open_history(path_, O_RDONLY);
    if (fd < 0)
        return;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        entries_.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void command_history::make_history(const std::string& line)
{
    // One entry is one line of the file, and what is read back is shown:
    // no control character goes in.
    std::string scrubbed = printable(scrub_passwords(line));
    if (!entries_.empty() && entries_.back() == scrubbed)
        return;
    if (fd_ >= 0) {
        // One write per line: appends of shells sharing the file do not
        // interleave inside a line.
        const std::string record = scrubbed + '\n';
        std::size_t done = 0;
        while (done < record.size()) {
            const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    entries_.push_back(std::move(scrubbed));
}

} // namespace orvane_admin
