/*
 * Implements a stream buffer placed directly on a file descriptor, and the iostream that uses it.
 * Writes and block reads go straight to the descriptor; only character input keeps something in
 * memory, a single byte in read_ahead_ that the get area points to. While that byte is unread, the
 * descriptor stands one past the logical position, so writing, seeking and syncing must correct
 * for it.
 */
#include "platform/unbuffstream.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/filepath.h"

namespace streamtools {

unbuffilebuf::unbuffilebuf(const std::string& file_name, bool read_only) : name_(file_name)
{
    const int flags = read_only ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
    fd_ = trel::file_io::current().open(name_.c_str(), flags, 0666);
    if (fd_ < 0)
        throw std::runtime_error(trel::platform_detail::error_text(errno));
    // Only a read-only open succeeds on a directory; refuse it the same way.
    struct stat st;
    if (read_only && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A destructor does not run for an object whose constructor throws, so the descriptor is
        // closed by hand.
        trel::file_io::current().close(fd_);
        fd_ = -1;
        throw std::runtime_error(trel::platform_detail::error_text(EISDIR));
    }
}

unbuffilebuf::~unbuffilebuf()
{
    if (fd_ >= 0)
        trel::file_io::current().close(fd_);
}

// Brings the descriptor back to the logical position. After a peek at offset 2 it stands at 3 with
// one byte pending, and the seek by -1 returns it to 2. If the seek fails, the byte stays
// available.
bool unbuffilebuf::give_back_read_ahead()
{
    off_type pending = egptr() - gptr();
    if (pending > 0 && ::lseek(fd_, -pending, SEEK_CUR) < 0)
        return false;
    setg(nullptr, nullptr, nullptr);
    return true;
}

// The mode is ignored because reading and writing share one position. For a relative seek the
// unread byte is subtracted: after a peek at 3, an offset of 2 becomes 1 from descriptor position
// 4 and lands on 5. Asking for the position is the same path with offset 0.
unbuffilebuf::pos_type unbuffilebuf::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode)
{
    int whence;
    switch (direction) {
    case std::ios_base::beg:
        whence = SEEK_SET;
        break;
    case std::ios_base::cur:
        whence = SEEK_CUR;
        // The descriptor stands past the byte read ahead.
        if (__builtin_sub_overflow(offset, off_type(egptr() - gptr()), &offset))
            return pos_type(off_type(-1));
        break;
    case std::ios_base::end:
        whence = SEEK_END;
        break;
    default:
        return pos_type(off_type(-1));
    }
    off_type result = ::lseek(fd_, offset, whence);
    if (result < 0)
        return pos_type(off_type(-1));
    // Dropped only once the seek has succeeded; a failed one leaves the byte read ahead in place.
    setg(nullptr, nullptr, nullptr);
    return pos_type(result);
}

unbuffilebuf::pos_type unbuffilebuf::seekpos(pos_type position, std::ios_base::openmode mode)
{
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

int unbuffilebuf::sync() { return give_back_read_ahead() ? 0 : -1; }

// Hands over the byte read ahead first, then makes one read for the rest, repeated only when
// interrupted. With a byte held and n = 5, that read asks for 4. If it fails, the held byte still
// counts and 1 is returned.
std::streamsize unbuffilebuf::xsgetn(char* buffer, std::streamsize n)
{
    if (n <= 0)
        return 0;
    std::streamsize done = 0;
    if (gptr() < egptr()) {
        *buffer = *gptr();
        setg(nullptr, nullptr, nullptr);
        done = 1;
        if (n == 1)
            return 1;
    }
    ssize_t got;
    do {
        got = ::read(fd_, buffer + done, static_cast<std::size_t>(n - done));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return done > 0 ? done : -1;
    return done + got;
}

unbuffilebuf::int_type unbuffilebuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    ssize_t got;
    do {
        got = ::read(fd_, &read_ahead_, 1);
    } while (got < 0 && errno == EINTR);
    // End of file and a read error both end up here and are reported as eof.
    if (got != 1) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    // Exposes the byte as a get area of length one, so it can be consumed and then put back once
    // with unget.
    setg(&read_ahead_, &read_ahead_, &read_ahead_ + 1);
    return traits_type::to_int_type(read_ahead_);
}

std::streamsize unbuffilebuf::xsputn(const char* data, std::streamsize n)
{
    if (n <= 0)
        return 0;
    // Without this step, a write after a peek would land one byte too far.
    if (!give_back_read_ahead())
        return -1;
    return trel::file_io::current().write(fd_, data, static_cast<std::size_t>(n));
}

unbuffilebuf::int_type unbuffilebuf::overflow(int_type c)
{
    // An eof argument carries no byte to write, so it is answered with a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    char byte = traits_type::to_char_type(c);
    // No put area is ever set up here, so single characters come through this method and are
    // written at once.
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// The object is its own buffer: the iostream part is given a pointer to the unbuffilebuf part.
unbuffstream::unbuffstream(const std::string& file_name, bool read_only)
    : unbuffilebuf(file_name, read_only), std::iostream(static_cast<unbuffilebuf*>(this))
{
}

unbuffstream::~unbuffstream() = default;

} // namespace streamtools
