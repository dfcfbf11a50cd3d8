#include "shell/redirection.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <streambuf>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "shell/argv.h"

namespace orvane_admin {

namespace {

constexpr int wait_slice_ms = 20;

[[noreturn]] void refuse(const std::string& path, int error)
{
    throw exception_redirection("cannot open '" + path + "': " + std::generic_category().message(error));
}

// Opens `path` with `flags`, never blocking: a FIFO whose other end is not
// open yet is waited for in short slices (for a writer, the open is tried
// again; for a reader, the FIFO is watched for one), until `stop` says to
// give up. The descriptor then blocks as any other.
int open_waiting(const std::string& path, int flags, mode_t mode, const std::function<bool()>& stop)
{
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != ENXIO || !writing)
            break;
        // A FIFO nobody reads yet.
        if (stop && stop())
            throw exception_redirection("cannot open '" + path + "': interrupted while it waited for a reader");
        ::poll(nullptr, 0, wait_slice_ms);
    }
    if (fd < 0)
        refuse(path, errno);
    struct stat entry {};
    if (!writing && ::fstat(fd, &entry) == 0 && S_ISFIFO(entry.st_mode)) {
        // A FIFO nobody writes yet: something to read, or a writer that
        // came and went, ends the wait.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, wait_slice_ms) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0)
                break;
            if (stop && stop()) {
                ::close(fd);
                throw exception_redirection("cannot open '" + path + "': interrupted while it waited for a writer");
            }
        }
    }
    const int now = ::fcntl(fd, F_GETFL);
    if (now == -1 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        refuse(path, error);
    }
    return fd;
}

// Reads a descriptor, owned: the input of "< file". A FIFO or a device
// that has nothing to read is waited for in short slices, and its input
// ends when `stop` says so (^C, the shell ending), as a file's would.
class fd_input_buffer : public std::streambuf {
public:
    fd_input_buffer(int fd, std::function<bool()> stop) : fd_(fd), stop_(std::move(stop)) {}
    ~fd_input_buffer() override { ::close(fd_); }
    fd_input_buffer(const fd_input_buffer&) = delete;
    fd_input_buffer& operator=(const fd_input_buffer&) = delete;

protected:
    int_type underflow() override
    {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, wait_slice_ms);
            if (ready < 0 && errno != EINTR)
                return traits_type::eof();
            if (ready <= 0) {
                if (stop_ && stop_())
                    return traits_type::eof();
                continue;
            }
            const ssize_t n = ::read(fd_, data_, sizeof data_);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return traits_type::eof();
            setg(data_, data_, data_ + n);
            return traits_type::to_int_type(data_[0]);
        }
    }

private:
    int fd_;
    std::function<bool()> stop_;
    char data_[4096];
};

class stream_input_file : public stream<std::istream> {
public:
    stream_input_file(int fd, std::string path, std::function<bool()> stop)
        : buffer_(fd, std::move(stop)), stream_(&buffer_), path_(std::move(path))
    {
    }
    std::istream& strm() override { return stream_; }
    std::string path() const override { return path_; }

private:
    fd_input_buffer buffer_;
    std::istream stream_;
    std::string path_;
};

bool is_device(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// The output of a command that writes its redirection's file itself: a
// named_output, unless a FIFO or a device stands at the path, which is
// written as a stream (nothing is replaced there).
std::unique_ptr<stream<std::ostream>> named_or_device(const std::string& path, const std::function<bool()>& stop)
{
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !is_device(entry.st_mode))
        return std::make_unique<stream_named>(path);
    const int fd = open_waiting(path, O_WRONLY | O_NOFOLLOW, 0, stop);
    if (::fstat(fd, &entry) != 0 || !is_device(entry.st_mode)) {
        ::close(fd);
        throw exception_redirection("cannot open '" + path + "': it changed while it was opened");
    }
    return std::make_unique<stream_output_file>(fd, path);
}

std::unique_ptr<stream<std::ostream>> open_output(const std::string& name, const std::function<bool()>& stop)
{
    const std::string path = path_expansion(trel::filepath(name)).str();
    return std::make_unique<stream_output_file>(open_waiting(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, stop), path);
}

std::unique_ptr<stream<std::istream>> open_input(const std::string& name, const std::function<bool()>& stop)
{
    const std::string path = path_expansion(trel::filepath(name)).str();
    const int fd = open_waiting(path, O_RDONLY, 0, stop);
    struct stat entry {};
    if (::fstat(fd, &entry) == 0 && S_ISDIR(entry.st_mode)) {
        ::close(fd);
        refuse(path, EISDIR);
    }
    return std::make_unique<stream_input_file>(fd, path, stop);
}

} // namespace

std::optional<std::string> stream_output_file::finish()
{
    std::optional<std::string> why = take_output_failure(file_);
    if (const int error = file_.close(); error != 0 && !why)
        why = write_error_text(error);
    return why;
}

redirection process_redirection(argv& args, std::istream& in, std::ostream& out, bool private_output,
                                const std::function<bool()>& stop)
{
    redirection holders{std::make_unique<stream_std<std::istream>>(in),
                        std::make_unique<stream_std<std::ostream>>(out)};
    auto& tokens = args.tokens();
    for (std::size_t i = 0; i < tokens.size();) {
        const std::string& text = tokens[i].text();
        const bool output = text == redirect_out;
        if (!output && text != redirect_in) {
            ++i;
            continue;
        }
        if (i + 1 == tokens.size()) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        const std::string name = tokens[i + 1].text();
        // The holder it replaces goes at once: a file of an earlier ">" is
        // closed, already emptied.
        if (output && private_output)
            holders.second = named_or_device(path_expansion(trel::filepath(name)).str(), stop);
        else if (output)
            holders.second = open_output(name, stop);
        else
            holders.first = open_input(name, stop);
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                     tokens.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return holders;
}

trel::filepath path_expansion(const trel::filepath& path)
{
    if (!path.starts_with(trel::filepath("~")))
        return path;
    const trel::filepath home = trel::filepath::user_home();
    if (home.empty())
        return path;
    return home + trel::filepath(path.str().substr(1));
}

} // namespace orvane_admin
