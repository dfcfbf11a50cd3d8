#pragma once
// A data file read through a shared memory map and written unbuffered through
// its descriptor. Bytes written through the descriptor below the mapped
// length show in the map at once. The mapped length is chosen at construction
// (the file's length, or a window the caller gives so that the file can grow
// into it) and changes only by remap(). Only bytes the file holds may be read
// through the map: a page wholly past the end of the file faults.

#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>

#include "platform/directory.h"
#include "platform/filepath.h"

namespace trel {

class rmm_wunbuf_file {
public:
    // Open or create the file read-write (mode 0666 reduced by the file-creation
    // mask) and map the file's length, or `length` bytes. Throws
    // std::runtime_error with the platform's error text when the file cannot be
    // opened or mapped. A length of 0 maps nothing: an empty range.
    explicit rmm_wunbuf_file(const filepath& path);
    rmm_wunbuf_file(const filepath& path, std::uint64_t length);
    rmm_wunbuf_file(const directory& dir, const filepath& path);
    rmm_wunbuf_file(const directory& dir, const filepath& path, std::uint64_t length);
    // Removes the mapping and closes the file; forces nothing (call sync() for that).
    ~rmm_wunbuf_file();
    rmm_wunbuf_file(const rmm_wunbuf_file&) = delete;
    rmm_wunbuf_file& operator=(const rmm_wunbuf_file&) = delete;

    bool exist() const;
    directory parent() const;
    filepath path() const;

    // The file's current length; no stream position moves.
    std::streampos size() const;
    // Forces the file's data to the device (fdatasync). Throws
    // std::runtime_error when that fails. A newly created file also needs
    // parent().sync() for its directory entry.
    void sync();

    // The write stream, positioned from the file's beginning or end (any error
    // state cleared first).
    std::ostream& wbegin(std::streamoff offset = 0);
    std::ostream& wend(std::streamoff offset = 0);
    // The read stream over the mapped range, positioned from its beginning or end.
    std::istream& rbegin(std::streamoff offset = 0);
    std::istream& rend(std::streamoff offset = 0);
    std::ostream& out();
    std::istream& in();

    // One positional call each through the descriptor (not the map); no
    // stream position moves. Count, 0 at or past the end for pread, or -1.
    std::int64_t pwrite(const char* data, std::streamsize n, std::streampos position) const;
    std::int64_t pread(char* buffer, std::streamsize n, std::streampos position) const;

    // The start of the mapping; null while nothing is mapped.
    const char* base() const;
    std::uint64_t mapped_size() const;
    // Maps `length` bytes afresh; base() may change and in() restarts at the new
    // range. When the new mapping fails, nothing is mapped and the failure is thrown.
    void remap(std::uint64_t length);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace trel
