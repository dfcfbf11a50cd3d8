/*
 * Holds a flock on an open descriptor for the lifetime of the object. The kernel drops such a lock
 * when the descriptor's last copy closes, so a process that dies leaves none behind.
 */
#include "database/database_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/filepath.h"

namespace trel {

exception_database_locked::exception_database_locked(const std::string& directory)
    : std::runtime_error("The database directory '" + directory +
                         "' is in use by another server (its lock file is held)")
{
}

database_lock::database_lock(const directory& dir)
{
    const filepath path(dir, file_name);
    // O_CLOEXEC keeps an executed child from inheriting the lock; O_NOFOLLOW refuses a symbolic
    // link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        throw std::runtime_error("Cannot open the lock file '" + path.str() +
                                 "': " + platform_detail::error_text(error));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw exception_database_locked(dir.str());
        throw std::runtime_error("Cannot lock '" + path.str() + "': " + platform_detail::error_text(error));
    }
    // The destructor does not run after a throwing constructor, so the failure path above closes
    // the descriptor itself.
    _fd = fd;
}

database_lock::~database_lock()
{
    if (_fd >= 0) {
        ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}

} // namespace trel
