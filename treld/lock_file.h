#pragma once
// The lock file ".lock" of a databases directory: an exclusive flock keeps
// a second server off the same databases. The lock is advisory; a file left
// behind by a server that ended without unlocking blocks nobody.

#include "platform/directory.h"
#include "platform/filepath.h"

namespace trel::treld {

class lock_file {
public:
    lock_file() = default;
    lock_file(const lock_file&) = delete;
    lock_file& operator=(const lock_file&) = delete;
    // Releases a lock still held, and removes the file.
    ~lock_file();

    static filepath lock_filepath(const directory& dir);

    // Opens (creating it) and locks the directory's ".lock" without waiting.
    // On failure prints "Error locking '{}': {}\n" (a daemon too) and
    // returns false.
    bool lock(const directory& dir);
    // Removes the file and releases the lock; nothing when none is held.
    void unlock();
    bool locked() const { return _fd >= 0; }
    // After a failed lock: whether another process holds it (rather than
    // the file being impossible to create or open, as in a read-only
    // directory).
    bool held_elsewhere() const { return _held_elsewhere; }

private:
    int _fd = -1;
    bool _held_elsewhere = false;
    filepath _path;
};

} // namespace trel::treld
