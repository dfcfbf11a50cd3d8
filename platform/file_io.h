#pragma once
// The calls through which the file classes change files on disk: opening,
// writing, forcing, truncating, renaming and removing. They go to the system
// unless a test has installed a layer of its own in between (a layer that
// records what was forced, fails writes or tears them, fault_file_io.h).
// Reads, file status and maps are not routed: a layer sees every change, and
// the files on disk always hold what the calls that went through wrote.

#include <cstddef>
#include <sys/types.h>

namespace trel {

class file_io {
public:
    virtual ~file_io();

    // The system calls themselves, retried when a signal interrupts them.
    // They answer as the system does: -1 with errno set on failure.
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset);
    // At the descriptor's position, which moves on.
    virtual ssize_t write(int fd, const void* data, std::size_t n);
    virtual int fdatasync(int fd);
    // Of a directory opened with open(): forces its entries.
    virtual int fsync(int fd);
    virtual int ftruncate(int fd, off_t length);
    virtual int truncate(const char* path, off_t length);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);

    // The layer the file classes use: the system's unless one is installed.
    static file_io& current();
    // Installs a layer for every call from now on (null: the system's) and
    // answers the one it replaces. The layer must outlive its use; install
    // it before the files it is to see are opened.
    static file_io* install(file_io* layer);
};

} // namespace trel
