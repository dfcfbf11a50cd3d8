#pragma once
// A file opened read-write (created when missing), or read-only, with an
// unbuffered stream over it and positional reads and writes that bypass the
// stream.

#include <cstdint>
#include <ios>
#include <istream>
#include <ostream>
#include <memory>

#include "platform/directory.h"
#include "platform/filepath.h"

namespace trel {

class unbuffered_file {
public:
    enum open_mode { read_write, read_only };

    // Throws std::runtime_error with the platform's error text when the file
    // cannot be opened.
    explicit unbuffered_file(const filepath& path);
    // read_only: an existing file only, never created; every write fails.
    unbuffered_file(const filepath& path, open_mode mode);
    unbuffered_file(const directory& dir, const filepath& path);
    // Closes the file; forces nothing (call sync() for that).
    ~unbuffered_file();
    unbuffered_file(const unbuffered_file&) = delete;
    unbuffered_file& operator=(const unbuffered_file&) = delete;

    bool exist() const;
    directory parent() const;
    filepath path() const;

    // The file's length; leaves the shared position at the end.
    std::streampos size();
    // Forces the file's data to the device (fdatasync). Throws
    // std::runtime_error when that fails. A newly created or renamed file
    // also needs parent().sync() for its directory entry.
    void sync();

    // Position the one file position shared by reading and writing and return
    // the stream; any error state of the stream is cleared first. The offset is
    // added to the beginning or to the end: wend(0) appends, rend(-8) stands
    // eight bytes before the end.
    std::ostream& wbegin(std::streamoff offset = 0);
    std::ostream& wend(std::streamoff offset = 0);
    std::istream& rbegin(std::streamoff offset = 0);
    std::istream& rend(std::streamoff offset = 0);

    std::ostream& out();
    std::istream& in();
    std::iostream& io();

    // One positional call each; the shared position does not move. They answer
    // the count written or read (0 at or past the end for pread), or -1 with errno set.
    std::int64_t pwrite(const char* data, std::streamsize n, std::streampos position) const;
    std::int64_t pread(char* buffer, std::streamsize n, std::streampos position) const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

namespace platform_detail {
// Positional calls on a descriptor, retried when a signal interrupts them.
std::int64_t pwrite_fd(int fd, const char* data, std::streamsize n, std::streampos position);
std::int64_t pread_fd(int fd, char* buffer, std::streamsize n, std::streampos position);
// fdatasync of the descriptor; throws std::runtime_error naming the path on failure.
void force_data(int fd, const filepath& path);
} // namespace platform_detail

} // namespace trel
