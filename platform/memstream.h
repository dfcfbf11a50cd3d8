#pragma once
// Standard streams over a range of memory owned by someone else: imemstream
// reads a fixed range, omemstream writes into one. Nothing is copied,
// allocated or freed, and the range never grows; the memory must outlive the
// stream. Every seek takes a 64-bit offset and is refused (the stream fails,
// the position stays) when its target lies outside the range.

#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>

namespace streamtools {

class imembuf : public std::streambuf {
public:
    imembuf(const char* data, std::size_t length);
    // Views another range, read position at its start.
    void reset(const char* data, std::size_t length);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
    std::streamsize xsgetn(char* destination, std::streamsize n) override;
    int_type underflow() override;
};

class omembuf : public std::streambuf {
public:
    omembuf(char* data, std::size_t length);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
    // Stores what fits; a short count makes the stream bad.
    std::streamsize xsputn(const char* data, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    void put_at(off_type offset);
};

class imemstream : public imembuf, public std::istream {
public:
    imemstream(const char* data, std::size_t length);
    ~imemstream() override;
};

class omemstream : public omembuf, public std::ostream {
public:
    omemstream(char* data, std::size_t length);
    ~omemstream() override;
};

} // namespace streamtools
