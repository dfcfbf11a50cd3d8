#pragma once
// The records of a large commit, read from the client into a file of their
// own before the commit takes its number: a slow or stopped sender then
// holds up nobody but itself, and the server's memory does not grow with
// the commit. The file has no name (it goes when it is closed, or with the
// process) and lies in the database's directory, on the disk the data go to.

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

#include "platform/directory.h"

namespace trel {

class commit_spool {
public:
    // Reads n bytes from in into the file; consumed grows by every byte
    // taken from in. Throws exception_unexpected_object_in_stream when in
    // ends first, and std::system_error, naming the cause, when the file
    // cannot be made or written (the rest of the bytes is then left on in).
    commit_spool(const directory& dir, std::istream& in, std::uint64_t n, std::uint64_t& consumed);
    ~commit_spool();
    commit_spool(const commit_spool&) = delete;
    commit_spool& operator=(const commit_spool&) = delete;

    // The bytes read, from the first.
    std::istream& stream() { return _in; }

private:
    class reader : public std::streambuf {
    public:
        reader(int fd, std::uint64_t size) : _fd(fd), _size(size), _buffer(std::size_t(1) << 16) {}

    protected:
        int_type underflow() override;

    private:
        int _fd;
        std::uint64_t _size;
        std::uint64_t _at = 0;
        std::vector<char> _buffer;
    };

    int _fd = -1;
    reader _reader;
    std::istream _in;
};

} // namespace trel
