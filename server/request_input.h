#pragma once
// The input side of a served connection: a buffered reader of the socket
// that waits as long as it takes for the next request to begin, and then
// bounds what the request may take. While a request's library is read, at
// most a number of bytes may be consumed and the last of them must arrive by
// a deadline; while the library or the data after it is read, no wait for
// more bytes may last longer than the stall time. A reader that runs past a
// bound sees end of file, and cut() tells why.
//
// tellg() reports the characters consumed; a positive seekg() offset from
// the current position skips characters.

#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

namespace trel {

class request_input : public std::streambuf {
public:
    using clock = std::chrono::steady_clock;

    static constexpr std::size_t buffer_size = 16 * 1024;

    // Why reading stopped short.
    enum class cut_reason { none, closed, failed, timed_out, too_large };

    // Reads the socket, which it neither shuts down nor closes. Idle.
    explicit request_input(int socket);
    request_input(const request_input&) = delete;
    request_input& operator=(const request_input&) = delete;

    // Blocks until a byte is there to read (true) or the peer closed or the
    // receive failed (false). No bound applies.
    bool await_request();
    // The same, but gives up at the deadline: false with cut() timed_out.
    bool await_request(clock::time_point deadline);
    // A request begins at the current position: its library may take at
    // most `bytes` characters, the last of them by `time` from now, with no
    // wait longer than `stall`.
    void begin_request(std::uint64_t bytes, std::chrono::milliseconds time, std::chrono::milliseconds stall);
    // The library is read; what the request reads after it may be of any
    // length, but no wait may last longer than `stall`.
    void begin_trailing(std::chrono::milliseconds stall);
    // No bound: between requests.
    void idle();

    cut_reason cut() const { return _cut; }
    // The characters consumed so far.
    std::uint64_t position() const { return _base_pos + std::uint64_t(gptr() - eback()); }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* destination, std::streamsize n) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode) override;

private:
    // Makes the characters up to the byte bound readable; those beyond it
    // stay in the buffer for the next request.
    void expose();
    // Waits until the socket has bytes, within the time left; false (and
    // the reason set) when the wait ran out.
    bool wait_readable();
    // One receive into `to`; the count, or 0 with the reason set.
    std::size_t receive(char* to, std::size_t size);
    // The characters the byte bound still allows from the current position.
    std::uint64_t allowed() const;

    int _socket;
    std::unique_ptr<char[]> _buffer;
    // The end of the received characters (egptr() may stop short of it).
    char* _end;
    // Stream position of eback().
    std::uint64_t _base_pos = 0;

    bool _bounded = false;
    std::uint64_t _limit = 0; // position the library may not pass
    bool _timed = false;
    clock::time_point _deadline{};
    std::chrono::milliseconds _stall{0};
    cut_reason _cut = cut_reason::none;
};

// An input stream over a request_input it owns.
class request_stream : public std::istream {
public:
    explicit request_stream(int socket) : std::istream(nullptr), _input(socket) { rdbuf(&_input); }
    request_input& input() { return _input; }

private:
    request_input _input;
};

} // namespace trel
