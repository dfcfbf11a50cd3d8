/*
 * Collects output for a descriptor in memory and keeps the errno of the first failed write until
 * it is asked for. Characters come in through overflow and xsputn and go out through drain, which
 * also serves sync and the destructor. When drain fails, the stream above goes bad while the
 * buffer holds the number. take_output_failure reads and clears both, and output_file::close
 * returns a number not yet taken.
 */
#include "shell/checked_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace orvane_admin {

fd_output_buffer::fd_output_buffer(int fd, bool by_line) : fd_(fd), by_line_(by_line)
{
    setp(data_.data(), data_.data() + data_.size());
}

fd_output_buffer::~fd_output_buffer() { drain(); }

bool fd_output_buffer::drain()
{
    std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // A write may accept only a part: of 100 pending bytes, a result of 60 leaves 40 for the next
    // turn.
    while (!pending.empty()) {
        const ssize_t n = ::write(fd_, pending.data(), pending.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero sets no errno, so it is recorded as ENOSPC; otherwise the loop could
        // spin without progress.
        if (n <= 0) {
            // What cannot be written is dropped: kept, it would be written
            // again after the next line and fail the same way.
            if (failure_ == 0)
                failure_ = n < 0 ? errno : ENOSPC;
            setp(data_.data(), data_.data() + data_.size());
            return false;
        }
        pending.remove_prefix(static_cast<std::size_t>(n));
    }
    setp(data_.data(), data_.data() + data_.size());
    return true;
}

fd_output_buffer::int_type fd_output_buffer::overflow(int_type c)
{
    // Room is made before c is stored, since nothing may be written at epptr().
    if (pptr() == epptr() && !drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (by_line_ && traits_type::to_char_type(c) == '\n' && !drain())
        return traits_type::eof();
    return c;
}

std::streamsize fd_output_buffer::xsputn(const char* s, std::streamsize n)
{
    const std::streamsize total = n;
    bool line_ended = false;
    while (n > 0) {
        if (pptr() == epptr() && !drain())
            return 0;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize part = n < room ? n : room;
        if (by_line_ && std::memchr(s, '\n', static_cast<std::size_t>(part)))
            line_ended = true;
        std::memcpy(pptr(), s, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        s += part;
        n -= part;
    }
    // One drain serves the whole text, so by line "a\nb" also sends the unfinished "b".
    if (line_ended && !drain())
        return 0;
    return total;
}

int fd_output_buffer::sync() { return drain() ? 0 : -1; }

output_file::output_file(const std::string& path) : std::ostream(nullptr)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        open_error_ = errno;
        setstate(std::ios::badbit);
        return;
    }
    attach(fd);
}

output_file::output_file(int fd) : std::ostream(nullptr) { attach(fd); }

void output_file::attach(int fd)
{
    fd_ = fd;
    buffer_.emplace(fd, false);
    // The stream was built on a null buffer and is bad until now; rdbuf() with a real one clears
    // that state.
    rdbuf(&*buffer_);
}

output_file::~output_file() { close(); }

int output_file::close()
{
    if (!buffer_)
        return 0;
    flush();
    // Taken before reset() destroys the buffer together with its number.
    int error = buffer_->failure();
    rdbuf(nullptr);
    buffer_.reset();
    // A write error found earlier takes precedence over the one from closing. An interrupted close
    // is not counted as lost output.
    if (::close(fd_) != 0 && error == 0 && errno != EINTR)
        error = errno;
    fd_ = -1;
    return error;
}

std::optional<std::string> take_output_failure(std::ostream& out)
{
    out.flush();
    auto* buffer = dynamic_cast<fd_output_buffer*>(out.rdbuf());
    const int error = buffer ? buffer->failure() : 0;
    // Streams on another kind of buffer have no number, so their state alone decides.
    const bool failed = !out || error != 0;
    out.clear();
    if (buffer)
        buffer->forget_failure();
    if (!failed)
        return std::nullopt;
    return error != 0 ? write_error_text(error) : std::string("the stream failed");
}

std::string write_error_text(int error)
{
    switch (error) {
    case EBADF:
        return "it is closed";
    case EFBIG:
        return "the file would grow beyond the size limit";
    case EPIPE:
        return "the reader went away";
    default:
        return std::generic_category().message(error);
    }
}

void hold_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open gives the lowest free number, so with 0 and 2 closed the passes normally get 0 and
        // 2 directly; dup2 covers a different result.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace orvane_admin
