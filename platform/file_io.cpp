/*
 * Forwards each file-changing call to the POSIX function of the same name and chooses the object
 * that callers go through. Calls a signal may interrupt run through one retry loop, while close,
 * rename and unlink go straight to the system. A process-wide atomic pointer holds the installed
 * layer, with null standing for the built-in system object.
 */
#include "platform/file_io.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace trel {

namespace {

template <class Call>
auto retried(Call call)
{
    decltype(call()) rc;
    do {
        rc = call();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

file_io system_io;
std::atomic<file_io*> installed{nullptr};

} // namespace

file_io::~file_io() = default;

int file_io::open(const char* path, int flags, mode_t mode)
{
    return retried([&] { return ::open(path, flags, mode); });
}

// Not retried: the descriptor is gone whatever close answers.
int file_io::close(int fd) { return ::close(fd); }

ssize_t file_io::pwrite(int fd, const void* data, std::size_t n, off_t offset)
{
    // Only an interrupted call is repeated. A short count is handed back as it is, so the caller
    // must write the rest.
    return retried([&] { return ::pwrite(fd, data, n, offset); });
}

ssize_t file_io::write(int fd, const void* data, std::size_t n)
{
    return retried([&] { return ::write(fd, data, n); });
}

int file_io::fdatasync(int fd)
{
    return retried([&] { return ::fdatasync(fd); });
}

int file_io::fsync(int fd)
{
    return retried([&] { return ::fsync(fd); });
}

int file_io::ftruncate(int fd, off_t length)
{
    return retried([&] { return ::ftruncate(fd, length); });
}

int file_io::truncate(const char* path, off_t length)
{
    return retried([&] { return ::truncate(path, length); });
}

int file_io::rename(const char* from, const char* to) { return ::rename(from, to); }

int file_io::unlink(const char* path) { return ::unlink(path); }

file_io& file_io::current()
{
    file_io* layer = installed.load(std::memory_order_acquire);
    return layer ? *layer : system_io;
}

file_io* file_io::install(file_io* layer)
{
    // Swapping in one atomic step means concurrent installs cannot lose a layer between reading
    // and replacing it.
    file_io* old = installed.exchange(layer, std::memory_order_acq_rel);
    return old ? old : &system_io;
}

} // namespace trel
