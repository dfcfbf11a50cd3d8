#pragma once
// Output that never fails unnoticed. The shell's standard output and the
// files of "> file" are written through an fd_output_buffer: a write that
// fails (a full disk, a closed descriptor, a file-size limit) is kept as its
// error number, what could not be written is dropped, and the stream goes
// bad. After each command the shell takes the failure (take_output_failure)
// and prints one ERROR line saying what was lost and why.

#include <array>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

namespace orvane_admin {

class fd_output_buffer : public std::streambuf {
public:
    // Writes to `fd`, which it neither owns nor closes. With `by_line` each
    // line goes out when it ends (a terminal); otherwise when the buffer is
    // full or flushed.
    fd_output_buffer(int fd, bool by_line);
    // Writes what is left; a failure then is not reported.
    ~fd_output_buffer() override;
    fd_output_buffer(const fd_output_buffer&) = delete;
    fd_output_buffer& operator=(const fd_output_buffer&) = delete;

    int fd() const { return fd_; }
    // The error number of the first write that failed since the last
    // forget_failure(); 0 when none did.
    int failure() const { return failure_; }
    void forget_failure() { failure_ = 0; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    // Writes the buffered bytes; false (the failure kept) when a write failed.
    bool drain();

    int fd_;
    bool by_line_;
    int failure_ = 0;
    std::array<char, 65536> data_{};
};

// A file the command's output goes to ("> file"): created with mode 0666
// less the umask, or emptied, and written through an fd_output_buffer.
class output_file : public std::ostream {
public:
    // Opens the file; on failure the stream is bad and error() tells why.
    explicit output_file(const std::string& path);
    // An open descriptor, owned from now on (a FIFO or a device).
    explicit output_file(int fd);
    ~output_file() override;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    bool is_open() const { return buffer_.has_value(); }
    // Why the open failed; 0 when it did not.
    int error() const { return open_error_; }
    // Writes what is left and closes the file; the error number of what
    // failed since the last take_output_failure, 0 when nothing did.
    int close();

private:
    void attach(int fd);

    int fd_ = -1;
    int open_error_ = 0;
    std::optional<fd_output_buffer> buffer_;
};

// What failed in writing to `out` since the last call, in words ("No space
// left on device"); none when nothing failed. Flushes `out` first, and
// clears the failure, so that what is written next is judged afresh.
std::optional<std::string> take_output_failure(std::ostream& out);

// The words for an error number that a write gave.
std::string write_error_text(int error);

// Standard input, output and error as descriptors 0, 1 and 2 for the whole
// run: one that is closed when the program starts is held by /dev/null
// opened for reading, so that no file or socket the shell opens later takes
// its number, and every write to it fails as a write to a closed descriptor
// does (reading it gives the end of input at once).
void hold_standard_descriptors();

} // namespace orvane_admin
