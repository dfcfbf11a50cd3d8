#include "treld/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "treld/console.h"

namespace trel::treld {

lock_file::~lock_file() { unlock(); }

filepath lock_file::lock_filepath(const directory& dir) { return filepath(dir, ".lock"); }

bool lock_file::lock(const directory& dir)
{
    unlock();
    _held_elsewhere = false;
    const filepath path = lock_filepath(dir);
    int error = 0;
    // A server that stops removes the file while it still holds the lock, so
    // a lock taken on a file that is no longer the one at the path guards
    // nothing: such a lock is dropped and the new file tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            break;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(fd);
            break;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            _fd = fd;
            _path = path;
            return true;
        }
        error = ESTALE;
        ::close(fd);
    }
    _held_elsewhere = error == EWOULDBLOCK;
    // Printed in daemon mode too (then into /dev/null).
    print_now(fmt::format("Error locking '{}': {}\n", path.str(), platform_detail::error_text(error)));
    return false;
}

void lock_file::unlock()
{
    if (_fd < 0)
        return;
    ::unlink(_path.c_str());
    ::flock(_fd, LOCK_UN);
    ::close(_fd);
    _fd = -1;
}

} // namespace trel::treld
