#pragma once
// The lock of a database directory: an exclusive flock on the file
// "database.lock" inside it, held while a database object has the
// directory open, so that no second server (a copy of a server directory
// among them) and no second database object of this one opens the same
// files. The lock is advisory and taken without waiting; the file stays
// behind and blocks nobody once no process holds it.

#include <stdexcept>
#include <string>

#include "platform/directory.h"

namespace trel {

// The directory's lock is held by another process or another database
// object. what(): names the directory.
class exception_database_locked : public std::runtime_error {
public:
    explicit exception_database_locked(const std::string& directory);
};

class database_lock {
public:
    static constexpr const char* file_name = "database.lock";

    // Locks the directory (creating the lock file with mode 0600):
    // exception_database_locked when the lock is held elsewhere,
    // std::runtime_error when the file cannot be made.
    explicit database_lock(const directory& dir);
    // Releases the lock.
    ~database_lock();
    database_lock(const database_lock&) = delete;
    database_lock& operator=(const database_lock&) = delete;

private:
    int _fd = -1;
};

} // namespace trel
