/*
 * Opens, writes and closes a log file through a bare descriptor, where -1 means that no file is
 * open. Opening closes the previous file first, and writing without an open file does nothing.
 */
#include "error/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace trel {

bool log_file::open(const std::string& path, int flags)
{
    close();
    do
        _fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (_fd < 0 && errno == EINTR);
    return _fd >= 0;
}

bool log_file::open_truncating(const std::string& path) { return open(path, O_TRUNC); }

log_file::opened log_file::create(const std::string& path)
{
    if (open(path, O_EXCL))
        return opened::yes;
    // errno still belongs to the failed open: the previous file was closed before that call, and
    // nothing has run since.
    return errno == EEXIST ? opened::name_taken : opened::failed;
}

void log_file::write(std::string_view bytes)
{
    if (_fd < 0)
        return;
    while (!bytes.empty()) {
        const ssize_t n = ::write(_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 must end the loop too, since it makes no progress and would repeat
        // forever.
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void log_file::close()
{
    if (_fd < 0)
        return;
    // The descriptor is released even when close reports an error; it is
    // never closed twice.
    ::close(_fd);
    _fd = -1;
}

} // namespace trel
