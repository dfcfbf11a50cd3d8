#pragma once
// What an input stream's buffer already holds, read where it lies: a small
// record found whole in the buffer is taken from there instead of being
// copied out piece by piece through the buffer's virtual reads.

#include <cstddef>
#include <istream>
#include <streambuf>

namespace trel {

class buffered_input : std::streambuf {
public:
    // The next n bytes of the stream where its buffer holds them, taken as
    // a read would take them; null (nothing taken) when the buffer holds
    // fewer or the stream is not good. The bytes stay valid until the
    // stream is read again.
    static const char* take(std::istream& is, std::size_t n)
    {
        std::streambuf* b = is.good() ? is.rdbuf() : nullptr;
        if (!b || n > std::size_t(max_take))
            return nullptr;
        const char* next = (b->*&buffered_input::gptr)();
        const char* end = (b->*&buffered_input::egptr)();
        if (!next || std::size_t(end - next) < n)
            return nullptr;
        (b->*&buffered_input::gbump)(int(n));
        return next;
    }

    // The next n bytes where the buffer holds them, left to be read; null
    // when it holds fewer or the stream is not good.
    static const char* peek(std::istream& is, std::size_t n)
    {
        std::streambuf* b = is.good() ? is.rdbuf() : nullptr;
        if (!b)
            return nullptr;
        const char* next = (b->*&buffered_input::gptr)();
        const char* end = (b->*&buffered_input::egptr)();
        return next && std::size_t(end - next) >= n ? next : nullptr;
    }

private:
    // gbump takes an int.
    static constexpr int max_take = 1 << 30;
};

} // namespace trel
