#include "shell/terminal/command_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "shell/terminal/scrub_passwords.h"
#include "shell/terminal/utf8_text.h"

namespace orvane_admin {

namespace {

// Opens the history file without following a link and without waiting on a
// pipe, and keeps it only when it is a regular file of this user; the
// descriptor, or -1 with the reason in `why`.
int open_history(const std::string& path, int flags, std::string& why)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ELOOP || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            why = "it is a symbolic link";
        else if (error == EISDIR)
            why = "it is a directory";
        else if (error == ENXIO)
            why = "it is not a regular file";
        else
            why = std::generic_category().message(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = S_ISDIR(st.st_mode)    ? "it is a directory"
              : !S_ISREG(st.st_mode) ? "it is not a regular file"
                                     : "it belongs to another user";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

command_history::command_history(std::string path) : path_(std::move(path))
{
    std::string why;
    fd_ = open_history(path_, O_WRONLY | O_APPEND | O_CREAT, why);
    if (fd_ < 0) {
        note_problem(why);
        return;
    }
    // A file left readable by others by an earlier version becomes private.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && (st.st_mode & 07777) != 0600)
        ::fchmod(fd_, 0600);
}

command_history::~command_history()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void command_history::note_problem(const std::string& why)
{
    if (problem_.empty())
        problem_ = why;
}

std::optional<std::string> command_history::take_problem()
{
    if (problem_.empty() || problem_told_)
        return std::nullopt;
    problem_told_ = true;
    return problem_;
}

void command_history::keep_newest()
{
    if (entries_.size() > max_entries)
        entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(max_entries));
}

void command_history::load_history()
{
    std::string why;
    const int fd = open_history(path_, O_RDONLY, why);
    if (fd < 0) {
        note_problem(why);
        return;
    }
    struct stat st {};
    const auto size = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // Only the end of a long file is read: its older lines are dropped.
    const std::size_t skipped = size > max_load_bytes ? size - max_load_bytes : 0;
    std::string text;
    if (skipped == 0 || ::lseek(fd, static_cast<off_t>(skipped), SEEK_SET) >= 0) {
        // No more than was measured, should another shell append meanwhile.
        char buffer[4096];
        while (text.size() < size - skipped) {
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - skipped - text.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    std::size_t start = 0;
    // A line cut by where the reading began is no line of its own.
    if (skipped > 0) {
        const std::size_t end = text.find('\n');
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::vector<std::string> lines;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The file is anyone's to edit: what is read goes in as a typed
        // line does, without control characters or broken UTF-8.
        lines.push_back(printable(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    const bool cut = skipped > 0 || lines.size() > max_entries;
    entries_.insert(entries_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    keep_newest();
    if (cut && fd_ >= 0)
        write_anew();
}

void command_history::write_anew()
{
    std::string temporary = path_ + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    std::string text;
    for (const std::string& entry : entries_)
        (text += entry) += '\n';
    const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    // Lines recorded from now on go to the new file.
    std::string why;
    const int reopened = open_history(path_, O_WRONLY | O_APPEND, why);
    if (reopened < 0)
        return;
    ::close(fd_);
    fd_ = reopened;
}

void command_history::make_history(const std::string& line)
{
    // One entry is one line of the file, and what is read back is shown:
    // no control character goes in.
    std::string scrubbed = printable(scrub_passwords(line));
    if (!entries_.empty() && entries_.back() == scrubbed)
        return;
    // One write per line: appends of shells sharing the file do not
    // interleave inside a line.
    if (fd_ >= 0 && !write_all(fd_, scrubbed + '\n')) {
        note_problem(std::string("a line could not be written to it: ") + std::generic_category().message(errno));
        ::close(fd_);
        fd_ = -1;
    }
    entries_.push_back(std::move(scrubbed));
    keep_newest();
}

} // namespace orvane_admin
