#pragma once
// A stream buffer over one file descriptor that keeps no buffer of its own:
// every block write or read through it is one system call, so written bytes
// are in the operating system's hands as soon as the write returns.

#include <istream>
#include <streambuf>
#include <string>

namespace streamtools {

class unbuffilebuf : public std::streambuf {
public:
    // Opens (creating when missing, never truncating) the file read-write,
    // close-on-exec, mode 0666 reduced by the file-creation mask; with
    // read_only, opens an existing file for reading only and never creates
    // one (a directory is refused as the read-write open refuses it). Throws
    // std::runtime_error with the platform's error text.
    explicit unbuffilebuf(const std::string& file_name, bool read_only = false);
    ~unbuffilebuf() override;
    unbuffilebuf(const unbuffilebuf&) = delete;
    unbuffilebuf& operator=(const unbuffilebuf&) = delete;

    int fd() const { return fd_; }
    const std::string& file_name() const { return name_; }

protected:
    // One file position serves reading and writing; the mode is ignored.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
    // Nothing is buffered, so there is nothing to hand over; this forces
    // nothing to the device (the file classes do that in their sync()).
    int sync() override;
    std::streamsize xsgetn(char* buffer, std::streamsize n) override;
    int_type underflow() override;
    std::streamsize xsputn(const char* data, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    // Character-wise input reads one byte ahead into a one-byte get area;
    // before any write or seek the descriptor's position is moved back over
    // that byte so that it is neither lost nor skipped.
    bool give_back_read_ahead();

    int fd_ = -1;
    std::string name_;
    char read_ahead_ = 0;
};

// The input/output stream over its own unbuffilebuf, which is a virtual base
// so that the file is open before the stream part is built.
class unbuffstream : public virtual unbuffilebuf, public std::iostream {
public:
    explicit unbuffstream(const std::string& file_name, bool read_only = false);
    ~unbuffstream() override;
};

} // namespace streamtools
