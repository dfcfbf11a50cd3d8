/*
 * Copies exactly n bytes of a commit from a stream into an unnamed file, then serves them back
 * through an istream with a fixed-size buffer. The constructor does all the writing, at explicit
 * offsets, and the reader keeps its own position, so neither depends on the descriptor's file
 * offset. The commit_spool owns the descriptor; the reader only borrows it.
 */
#include "store/commit_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "error/server_exceptions.h"
#include "platform/file_io.h"

namespace trel {

namespace {

// An unnamed file in dir; where the file system has none, a named one that
// is removed at once.
int open_unnamed(const directory& dir)
{
    file_io& io = file_io::current();
    int fd = io.open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three errors can mean that unnamed files are not supported here; any other is returned
    // with errno set for the constructor to report.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = dir.str() + "/commit-XXXXXX.spool";
    // The 6 is the length of ".spool", which follows the X's.
    fd = ::mkostemps(name.data(), 6, O_CLOEXEC);
    if (fd >= 0)
        io.unlink(name.c_str());
    return fd;
}

} // namespace

commit_spool::commit_spool(const directory& dir, std::istream& in, std::uint64_t n, std::uint64_t& consumed)
    : _fd(open_unnamed(dir)), _reader(_fd, n), _in(&_reader)
{
    if (_fd < 0)
        throw std::system_error(errno, std::generic_category(),
                                fmt::format("Cannot hold a commit of {} bytes in '{}'", n, dir.str()));
    file_io& io = file_io::current();
    std::vector<char> buffer(std::size_t(1) << 16);
    std::uint64_t done = 0;
    try {
        while (done < n) {
            // Never asks for more than the commit has left, so what follows it stays on in: 100000
            // bytes are read as 65536, then 34464.
            in.read(buffer.data(), std::streamsize(std::min<std::uint64_t>(n - done, buffer.size())));
            const std::streamsize got = in.gcount();
            if (got <= 0)
                throw exception_unexpected_object_in_stream();
            // Counted before the write, so the caller's count is right even if writing fails.
            consumed += std::uint64_t(got);
            for (std::streamsize put = 0; put < got;) {
                const ssize_t w = io.pwrite(_fd, buffer.data() + put, std::size_t(got - put), off_t(done + put));
                // A write of 0 bytes sets no errno, so EIO stands in for it.
                if (w <= 0)
                    throw std::system_error(w < 0 ? errno : EIO, std::generic_category(),
                                            fmt::format("Cannot hold a commit of {} bytes in '{}'", n, dir.str()));
                put += w;
            }
            done += std::uint64_t(got);
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        io.close(_fd);
        _fd = -1;
        throw;
    }
}

commit_spool::~commit_spool()
{
    if (_fd >= 0)
        file_io::current().close(_fd);
}

commit_spool::reader::int_type commit_spool::reader::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (_at >= _size)
        return traits_type::eof();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(_buffer.size(), _size - _at));
    ssize_t got = -1;
    do {
        got = ::pread(_fd, _buffer.data(), want, off_t(_at));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return traits_type::eof();
    _at += std::uint64_t(got);
    setg(_buffer.data(), _buffer.data(), _buffer.data() + got);
    // The conversion keeps a byte of 0xFF apart from eof.
    return traits_type::to_int_type(_buffer[0]);
}

} // namespace trel
