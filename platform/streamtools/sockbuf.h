#pragma once
// Stream buffers over a connected socket. The input buffer receives into a
// 65,536-character area and keeps up to 64 characters for put-back; the output
// buffer collects 1,023 characters and sends them, with the one that overflows,
// in one call. Neither opens, shuts down nor closes the socket.

#include "platform/streamtools/socket_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <streambuf>

namespace streamtools {

template <class C>
class basic_isockbuf : public std::basic_streambuf<C> {
public:
    using traits_type = typename std::basic_streambuf<C>::traits_type;
    using int_type = typename traits_type::int_type;
    using pos_type = typename traits_type::pos_type;
    using off_type = typename traits_type::off_type;

    // A reply of many small records is read a few bytes at a time: each
    // receive takes what has arrived, up to a loopback segment, where an area
    // of 1,024 cost a system call per ten records of the select.
    static constexpr std::size_t buffer_size = 65536;
    static constexpr std::size_t putback_size = 64;

    explicit basic_isockbuf(int socket);
    basic_isockbuf(const basic_isockbuf&) = delete;
    basic_isockbuf& operator=(const basic_isockbuf&) = delete;

    // errno of the last failed receive; 0 when none failed.
    int error() const { return error_; }

protected:
    // A positive offset skips that many characters (they count as consumed);
    // the result is the number of characters consumed so far, which is what
    // tellg() reports. Direction and mode are ignored.
    pos_type seekoff(off_type offset, std::ios_base::seekdir, std::ios_base::openmode) override;
    // Only the current position can be sought.
    pos_type seekpos(pos_type position, std::ios_base::openmode) override;
    // Waits until n characters have arrived, the peer closes or a receive fails.
    std::streamsize xsgetn(C* destination, std::streamsize n) override;
    int_type underflow() override;
    int_type pbackfail(int_type c) override;

private:
    // Receives up to `count` whole characters into `destination`; 0 at end of
    // file, -1 when the receive failed.
    std::ptrdiff_t receive_chars(C* destination, std::size_t count);
    // After `received` characters went straight to the caller, keeps the last
    // of them (topped up from the exhausted area) as the put-back area.
    void keep_putback(const C* received, std::size_t count);

    std::unique_ptr<C[]> buffer_;
    int socket_;
    int error_ = 0;
    // Characters received so far; those not yet consumed are still in the area.
    std::int64_t received_ = 0;
    std::int64_t consumed() const { return received_ - (this->egptr() - this->gptr()); }
};

template <class C>
class basic_osockbuf : public std::basic_streambuf<C> {
public:
    using traits_type = typename std::basic_streambuf<C>::traits_type;
    using int_type = typename traits_type::int_type;

    static constexpr std::size_t buffer_size = 1024;

    explicit basic_osockbuf(int socket);
    basic_osockbuf(const basic_osockbuf&) = delete;
    basic_osockbuf& operator=(const basic_osockbuf&) = delete;
    // Drops what is still collected; the owning stream flushes before.
    ~basic_osockbuf() override = default;

    // errno of the last failed write; 0 when none failed.
    int error() const { return error_; }

protected:
    // Sends everything collected; 0 on success, -1 on failure.
    int sync() override;
    int_type overflow(int_type c) override;
    // A block that does not fit goes out together with what is collected in
    // one call, so bulk writes cost one call per block and not one per buffer.
    std::streamsize xsputn(const C* data, std::streamsize n) override;

private:
    // Sends the collected characters and `extra` after them. Keeps whatever
    // could not be sent (nothing is sent twice); returns the number of
    // characters of `extra` that went out.
    std::size_t send(const C* extra, std::size_t extra_count, bool& complete);
    void reset_area(std::size_t kept);
    C* end_of_buffer() { return buffer_.get() + buffer_size; }

    std::unique_ptr<C[]> buffer_;
    int socket_;
    int error_ = 0;
};

// ---- input ----

template <class C>
basic_isockbuf<C>::basic_isockbuf(int socket) : buffer_(new C[buffer_size]), socket_(socket) {
    this->setg(buffer_.get(), buffer_.get(), buffer_.get());
}

template <class C>
std::ptrdiff_t basic_isockbuf<C>::receive_chars(C* destination, std::size_t count) {
    auto* bytes = reinterpret_cast<char*>(destination);
    ssize_t n = detail::receive(socket_, bytes, count * sizeof(C), error_);
    if (n <= 0)
        return n;
    auto got = static_cast<std::size_t>(n);
    // A wide character may arrive in pieces: wait for the rest of it. A peer
    // that stops in the middle of a character leaves that piece unread.
    ssize_t more = 1;
    while (got % sizeof(C) != 0 && more > 0) {
        more = detail::receive(socket_, bytes + got, sizeof(C) - got % sizeof(C), error_);
        if (more > 0)
            got += static_cast<std::size_t>(more);
    }
    std::size_t chars = got / sizeof(C);
    received_ += static_cast<std::int64_t>(chars);
    if (chars == 0)
        return more < 0 ? -1 : 0;
    return static_cast<std::ptrdiff_t>(chars);
}

template <class C>
typename basic_isockbuf<C>::int_type basic_isockbuf<C>::underflow() {
    if (this->gptr() < this->egptr())
        return traits_type::to_int_type(*this->gptr());
    C* base = buffer_.get();
    auto keep = std::min<std::size_t>(putback_size, static_cast<std::size_t>(this->gptr() - this->eback()));
    std::memmove(base, this->gptr() - keep, keep * sizeof(C));
    this->setg(base, base + keep, base + keep);
    std::ptrdiff_t n = receive_chars(base + keep, buffer_size - keep);
    if (n <= 0)
        return traits_type::eof();
    this->setg(base, base + keep, base + keep + n);
    return traits_type::to_int_type(*this->gptr());
}

template <class C>
void basic_isockbuf<C>::keep_putback(const C* received, std::size_t count) {
    C* base = buffer_.get();
    std::size_t from_new = std::min(count, putback_size);
    std::size_t from_old = std::min<std::size_t>(putback_size - from_new,
                                                 static_cast<std::size_t>(this->gptr() - this->eback()));
    std::memmove(base, this->gptr() - from_old, from_old * sizeof(C));
    std::memcpy(base + from_old, received + count - from_new, from_new * sizeof(C));
    C* end = base + from_old + from_new;
    this->setg(base, end, end);
}

template <class C>
std::streamsize basic_isockbuf<C>::xsgetn(C* destination, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        std::streamsize available = this->egptr() - this->gptr();
        if (available > 0) {
            std::streamsize take = std::min(available, n - done);
            std::memcpy(destination + done, this->gptr(), static_cast<std::size_t>(take) * sizeof(C));
            this->setg(this->eback(), this->gptr() + take, this->egptr());
            done += take;
            continue;
        }
        auto wanted = static_cast<std::size_t>(n - done);
        if (wanted >= buffer_size) {
            // Large reads go straight to the caller instead of through the buffer.
            std::ptrdiff_t got = receive_chars(destination + done, wanted);
            if (got <= 0)
                break;
            keep_putback(destination + done, static_cast<std::size_t>(got));
            done += got;
        } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
            break;
        }
    }
    return done;
}

template <class C>
typename basic_isockbuf<C>::pos_type basic_isockbuf<C>::seekoff(off_type offset, std::ios_base::seekdir,
                                                              std::ios_base::openmode) {
    // Skipped characters pass through a small area on the stack.
    constexpr std::size_t scratch_size = 1024;
    C scratch[scratch_size];
    while (offset > 0) {
        auto chunk = static_cast<std::streamsize>(std::min<off_type>(offset, scratch_size));
        std::streamsize got = xsgetn(scratch, chunk);
        offset -= got;
        if (got < chunk)
            break;
    }
    return pos_type(off_type(consumed()));
}

template <class C>
typename basic_isockbuf<C>::pos_type basic_isockbuf<C>::seekpos(pos_type position, std::ios_base::openmode) {
    if (off_type(position) == off_type(consumed()))
        return position;
    return pos_type(off_type(-1));
}

template <class C>
typename basic_isockbuf<C>::int_type basic_isockbuf<C>::pbackfail(int_type c) {
    if (this->gptr() <= this->eback())
        return traits_type::eof();
    this->setg(this->eback(), this->gptr() - 1, this->egptr());
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        *this->gptr() = traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

// ---- output ----

template <class C>
basic_osockbuf<C>::basic_osockbuf(int socket) : buffer_(new C[buffer_size]), socket_(socket) {
    reset_area(0);
}

template <class C>
void basic_osockbuf<C>::reset_area(std::size_t kept) {
    // The last slot stays outside the put area: overflow stores its character there.
    this->setp(buffer_.get(), buffer_.get() + buffer_size - 1);
    this->pbump(static_cast<int>(kept));
}

template <class C>
std::size_t basic_osockbuf<C>::send(const C* extra, std::size_t extra_count, bool& complete) {
    auto pending = static_cast<std::size_t>(this->pptr() - this->pbase());
    iovec parts[2];
    parts[0].iov_base = this->pbase();
    parts[0].iov_len = pending * sizeof(C);
    parts[1].iov_base = const_cast<C*>(extra);
    parts[1].iov_len = extra_count * sizeof(C);
    std::size_t wanted = parts[0].iov_len + parts[1].iov_len;
    std::size_t sent = wanted == 0 ? 0 : detail::write_all(socket_, parts, 2, error_);
    complete = sent == wanted;
    if (complete) {
        reset_area(0);
        return extra_count;
    }
    std::size_t sent_chars = sent / sizeof(C);
    if (sent_chars >= pending) {
        reset_area(0);
        return sent_chars - pending;
    }
    std::memmove(buffer_.get(), buffer_.get() + sent_chars, (pending - sent_chars) * sizeof(C));
    reset_area(pending - sent_chars);
    return 0;
}

template <class C>
int basic_osockbuf<C>::sync() {
    bool complete = false;
    send(nullptr, 0, complete);
    return complete ? 0 : -1;
}

template <class C>
typename basic_osockbuf<C>::int_type basic_osockbuf<C>::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        if (this->pptr() >= end_of_buffer() && sync() != 0)
            return traits_type::eof(); // an earlier write failed and left the buffer full
        *this->pptr() = traits_type::to_char_type(c);
        this->pbump(1);
    }
    if (sync() != 0)
        return traits_type::eof();
    return traits_type::not_eof(c);
}

template <class C>
std::streamsize basic_osockbuf<C>::xsputn(const C* data, std::streamsize n) {
    if (n <= 0)
        return 0;
    std::streamsize room = std::max<std::streamsize>(0, this->epptr() - this->pptr());
    if (n <= room) {
        std::memcpy(this->pptr(), data, static_cast<std::size_t>(n) * sizeof(C));
        this->pbump(static_cast<int>(n));
        return n;
    }
    bool complete = false;
    return static_cast<std::streamsize>(send(data, static_cast<std::size_t>(n), complete));
}

extern template class basic_isockbuf<char>;
extern template class basic_isockbuf<wchar_t>;
extern template class basic_osockbuf<char>;
extern template class basic_osockbuf<wchar_t>;

} // namespace streamtools
