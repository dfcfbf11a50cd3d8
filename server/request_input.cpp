/*
 * Reads a socket through one buffer that may hold bytes of more than one request. The get area
 * ends at the byte bound, while _end marks all that was received, so bytes past the bound wait for
 * the next request. underflow() and xsgetn() refill through receive(), which first polls in
 * wait_readable() when a deadline or stall time is set. A connection goes through idle(),
 * await_request(), begin_request() and begin_trailing() in turn. The first failure is kept in _cut
 * and stops further receives.
 */
#include "server/request_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

#include "platform/streamtools/socket_io.h"

namespace trel {

request_input::request_input(int socket) : _socket(socket), _buffer(new char[buffer_size]), _end(_buffer.get())
{
    setg(_buffer.get(), _buffer.get(), _buffer.get());
}

bool request_input::await_request()
{
    if (gptr() < _end)
        return true;
    return !traits_type::eq_int_type(underflow(), traits_type::eof());
}

bool request_input::await_request(clock::time_point deadline)
{
    // Bytes already received would not make the socket readable again, so they are looked for
    // before polling.
    if (gptr() < _end)
        return true;
    _timed = true;
    _deadline = deadline;
    // With no stall time, the deadline alone ends the wait.
    _stall = std::chrono::milliseconds(0);
    const bool ready = wait_readable();
    _timed = false;
    return ready && await_request();
}

void request_input::begin_request(std::uint64_t bytes, std::chrono::milliseconds time, std::chrono::milliseconds stall)
{
    _bounded = true;
    // The limit is a stream position: 50 bytes allowed from position 100 give 150.
    _limit = position() + bytes;
    _timed = true;
    _deadline = clock::now() + time;
    _stall = stall;
    expose();
}

void request_input::begin_trailing(std::chrono::milliseconds stall)
{
    _bounded = false;
    _timed = false;
    _stall = stall;
    expose();
}

void request_input::idle()
{
    _bounded = false;
    _timed = false;
    _stall = std::chrono::milliseconds(0);
    expose();
}

std::uint64_t request_input::allowed() const
{
    if (!_bounded)
        return UINT64_MAX;
    const std::uint64_t at = position();
    return at >= _limit ? 0 : _limit - at;
}

void request_input::expose()
{
    const auto buffered = std::uint64_t(_end - gptr());
    const std::uint64_t shown = std::min(buffered, allowed());
    // eback() stays put because position() is counted from it.
    setg(eback(), gptr(), gptr() + shown);
}

bool request_input::wait_readable()
{
    for (;;) {
        std::chrono::milliseconds wait = _stall;
        bool until_deadline = false;
        if (_timed) {
            const auto now = clock::now();
            if (now >= _deadline) {
                _cut = cut_reason::timed_out;
                return false;
            }
            // Rounded up, since 0.4 ms cut to 0 would be taken below for no bound at all.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(_deadline - now);
            // The shorter wait wins: with a stall time of 500 ms and 200 ms left, poll gets 200.
            if (wait.count() <= 0 || left < wait) {
                wait = left;
                until_deadline = true;
            }
        }
        if (wait.count() <= 0)
            return true; // no bound: the receive blocks
        pollfd p{_socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<std::int64_t>(wait.count(), INT32_MAX)));
        if (ready > 0)
            return true; // readable, closed or failed: the receive tells which
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            _cut = cut_reason::failed;
            return false;
        }
        if (until_deadline)
            continue; // the next round finds the deadline passed
        _cut = cut_reason::timed_out;
        return false;
    }
}

std::size_t request_input::receive(char* to, std::size_t size)
{
    // Once reading was cut short, the socket is not touched again.
    if (_cut != cut_reason::none)
        return 0;
    if ((_timed || _stall.count() > 0) && !wait_readable())
        return 0;
    int error = 0;
    const ssize_t n = streamtools::detail::receive(_socket, to, size, error);
    if (n > 0)
        return std::size_t(n);
    _cut = n == 0 ? cut_reason::closed : cut_reason::failed;
    return 0;
}

request_input::int_type request_input::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (gptr() < _end || allowed() == 0) {
        // What follows belongs to the next request, or the bound is reached.
        _cut = cut_reason::too_large;
        return traits_type::eof();
    }
    // Taken before setg() moves the pointers, or the consumed characters would drop out of
    // position().
    _base_pos = position();
    char* base = _buffer.get();
    setg(base, base, base);
    _end = base;
    const std::size_t n = receive(base, buffer_size);
    if (n == 0)
        return traits_type::eof();
    _end = base + n;
    expose();
    return traits_type::to_int_type(*gptr());
}

std::streamsize request_input::xsgetn(char* destination, std::streamsize n)
{
    std::streamsize done = 0;
    while (done < n) {
        const std::streamsize available = egptr() - gptr();
        if (available > 0) {
            const std::streamsize take = std::min(available, n - done);
            std::memcpy(destination + done, gptr(), std::size_t(take));
            gbump(int(take));
            done += take;
            continue;
        }
        if (_cut != cut_reason::none)
            break;
        if (gptr() < _end || allowed() == 0) {
            _cut = cut_reason::too_large;
            break;
        }
        // Capped by the bound, so that a direct read cannot take bytes of the next request.
        const auto wanted = std::min<std::uint64_t>(std::uint64_t(n - done), allowed());
        if (wanted >= buffer_size) {
            // Large reads go straight to the caller.
            _base_pos = position();
            char* base = _buffer.get();
            setg(base, base, base);
            _end = base;
            const std::size_t got = receive(destination + done, std::size_t(wanted));
            if (got == 0)
                break;
            // These bytes never pass through the buffer, so the position is advanced by hand.
            _base_pos += got;
            done += std::streamsize(got);
        } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
            break;
        }
    }
    return done;
}

request_input::pos_type request_input::seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    // Skipped bytes are gone, so only forward moves work; an offset of 0 just reports the
    // position, as tellg() needs.
    if (dir != std::ios_base::cur || offset < 0)
        return pos_type(off_type(-1));
    char scratch[4096];
    while (offset > 0) {
        const auto chunk = std::streamsize(std::min<off_type>(offset, off_type(sizeof scratch)));
        // Skipping reads the bytes, so the byte and time bounds hold here too. If it is cut short,
        // the position reached is returned.
        const std::streamsize got = xsgetn(scratch, chunk);
        offset -= got;
        if (got < chunk)
            break;
    }
    return pos_type(off_type(position()));
}

request_input::pos_type request_input::seekpos(pos_type position, std::ios_base::openmode)
{
    // Only a seek to where the stream already stands succeeds.
    if (off_type(position) == off_type(this->position()))
        return position;
    return pos_type(off_type(-1));
}

} // namespace trel
