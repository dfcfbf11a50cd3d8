#pragma once
// Bytes into a stream as std::ostream::write puts them, without its guard
// object: a record is written in a dozen small pieces, and the guard cost
// more than the copy. The stream's state and what is raised end as
// ostream::write leaves them; a stream that is tied or flushes after every
// write, or is failed already, goes through ostream::write itself.

#include <cstddef>
#include <exception>
#include <ios>
#include <ostream>

namespace trel {

inline void write_bytes(std::ostream& os, const void* bytes, std::size_t n)
{
    std::streambuf* buffer = os.rdbuf();
    const auto* from = static_cast<const char*>(bytes);
    if (!buffer || !os.good() || os.tie() || (os.flags() & std::ios_base::unitbuf)) {
        os.write(from, std::streamsize(n));
        return;
    }
    try {
        if (buffer->sputn(from, std::streamsize(n)) == std::streamsize(n))
            return;
    } catch (...) {
        // As ostream::write: the stream is marked bad, and the buffer's own
        // exception goes on when the stream raises on bad.
        const std::exception_ptr raised = std::current_exception();
        try {
            os.setstate(std::ios_base::badbit);
        } catch (const std::ios_base::failure&) {
            std::rethrow_exception(raised);
        }
        return;
    }
    os.setstate(std::ios_base::badbit);
}

} // namespace trel
