/*
 * Gives a file object one descriptor, owned by an unbuffered stream. Sequential access, seeking
 * and size() go through that stream and share its position, while pwrite and pread take the
 * descriptor with an explicit offset and leave the position alone. The descriptor functions at the
 * top hold the range checks and error reporting that the class methods rely on.
 */
#include "platform/unbuffered_file.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/file_io.h"
#include "platform/unbuffstream.h"

namespace trel {

namespace platform_detail {

std::int64_t pwrite_fd(int fd, const char* data, std::streamsize n, std::streampos position) {
    off_t offset = std::streamoff(position);
    // Checked before the cast to size_t, which would turn a count of -1 into a huge one. Callers
    // get the same -1 with errno as for a failed system call.
    if (n < 0 || offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return file_io::current().pwrite(fd, data, static_cast<std::size_t>(n), offset);
}

std::int64_t pread_fd(int fd, char* buffer, std::streamsize n, std::streampos position) {
    off_t offset = std::streamoff(position);
    if (n < 0 || offset < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t got;
    // Only an interrupted call is repeated. A short count near the end of the file is returned as
    // it is, and 0 means nothing lies at the offset.
    do {
        got = ::pread(fd, buffer, static_cast<std::size_t>(n), offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

void force_data(int fd, const filepath& path) {
    if (file_io::current().fdatasync(fd) != 0)
        throw std::runtime_error(error_text(errno) + " " + path.str());
}

} // namespace platform_detail

struct unbuffered_file::impl {
    filepath path;
    streamtools::unbuffstream stream;

    // The stream's constructor throws when the open fails, so an impl that exists has an open
    // file.
    impl(const filepath& p, bool read_only) : path(p), stream(p.str(), read_only) {}
};

unbuffered_file::unbuffered_file(const filepath& path) : unbuffered_file(path, read_write) {}

unbuffered_file::unbuffered_file(const filepath& path, open_mode mode)
    : impl_(std::make_unique<impl>(path, mode == read_only)) {}

unbuffered_file::unbuffered_file(const directory& dir, const filepath& path)
    : unbuffered_file(filepath(dir, path)) {}

// Defined here, where impl is a complete type, as unique_ptr needs to delete it.
unbuffered_file::~unbuffered_file() = default;

bool unbuffered_file::exist() const { return impl_->path.exists(); }

directory unbuffered_file::parent() const { return directory(impl_->path.parent()); }

filepath unbuffered_file::path() const { return impl_->path; }

std::streampos unbuffered_file::size() {
    // Asks the buffer directly, so the stream's error flags neither block the call nor change. A
    // failed seek gives -1.
    return impl_->stream.rdbuf()->pubseekoff(0, std::ios_base::end, std::ios_base::out);
}

void unbuffered_file::sync() {
    // Nothing written is waiting in the buffer; this only moves the descriptor back over a byte
    // read ahead. If that fails the stream is marked bad, and the data is still forced below.
    if (impl_->stream.rdbuf()->pubsync() != 0)
        impl_->stream.setstate(std::ios_base::badbit);
    platform_detail::force_data(impl_->stream.fd(), impl_->path);
}

std::ostream& unbuffered_file::wbegin(std::streamoff offset) {
    // seekp and seekg do not move a stream whose fail state is set, as it is after a short read,
    // so all four positioning methods clear it first.
    impl_->stream.clear();
    return impl_->stream.seekp(offset, std::ios_base::beg);
}

std::ostream& unbuffered_file::wend(std::streamoff offset) {
    impl_->stream.clear();
    return impl_->stream.seekp(offset, std::ios_base::end);
}

std::istream& unbuffered_file::rbegin(std::streamoff offset) {
    impl_->stream.clear();
    return impl_->stream.seekg(offset, std::ios_base::beg);
}

std::istream& unbuffered_file::rend(std::streamoff offset) {
    impl_->stream.clear();
    return impl_->stream.seekg(offset, std::ios_base::end);
}

// These three return the same stream object, so an error met while reading also shows when
// writing.
std::ostream& unbuffered_file::out() { return impl_->stream; }

std::istream& unbuffered_file::in() { return impl_->stream; }

std::iostream& unbuffered_file::io() { return impl_->stream; }

std::int64_t unbuffered_file::pwrite(const char* data, std::streamsize n,
                                     std::streampos position) const {
    return platform_detail::pwrite_fd(impl_->stream.fd(), data, n, position);
}

std::int64_t unbuffered_file::pread(char* buffer, std::streamsize n,
                                    std::streampos position) const {
    return platform_detail::pread_fd(impl_->stream.fd(), buffer, n, position);
}

} // namespace trel
