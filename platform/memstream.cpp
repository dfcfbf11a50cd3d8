/*
 * Lays the get or put area of a std::streambuf straight over the caller's bytes, so the stream
 * position is simply the distance of the current pointer from the start. Seeks by offset and by
 * position both end in seek_target, which checks the target before a pointer moves. Bulk transfers
 * clamp to the bytes left and advance the same pointers, so seeks and transfers can be mixed
 * freely. With no second buffer to refill from or drain to, reaching the end of the area means end
 * of file or a failed write.
 */
#include "platform/memstream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace streamtools {

namespace {

using off_type = std::streambuf::off_type;
using pos_type = std::streambuf::pos_type;

// The value by which a streambuf reports a failed seek; seekg and seekp answer it by setting
// failbit.
const pos_type seek_refused{off_type(-1)};

// The target of a seek within a range of `length` bytes, or false when it
// lies outside [0, length] (overflow included).
bool seek_target(off_type current, off_type length, off_type offset, std::ios_base::seekdir direction, off_type& target)
{
    // With length 10 and current 4, an offset of 6 from cur gives 10, the end, which is accepted;
    // -5 gives -1 and is refused.
    off_type base;
    switch (direction) {
    case std::ios_base::beg:
        base = 0;
        break;
    case std::ios_base::cur:
        base = current;
        break;
    case std::ios_base::end:
        base = length;
        break;
    default:
        return false;
    }
    off_type t;
    if (__builtin_add_overflow(base, offset, &t) || t < 0 || t > length)
        return false;
    // Written only on success, so a refused seek leaves the caller's variable untouched.
    target = t;
    return true;
}

} // namespace

imembuf::imembuf(const char* data, std::size_t length) { reset(data, length); }

void imembuf::reset(const char* data, std::size_t length)
{
    char* start = const_cast<char*>(data); // the get area is only read
    setg(start, start, start + length);
}

pos_type imembuf::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode)
{
    off_type target;
    if (!seek_target(gptr() - eback(), egptr() - eback(), offset, direction, target))
        return seek_refused;
    // Moves by setg because gbump takes an int and could not carry a 64-bit distance.
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

pos_type imembuf::seekpos(pos_type position, std::ios_base::openmode mode)
{
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

std::streamsize imembuf::xsgetn(char* destination, std::streamsize n)
{
    // A negative n counts as 0, and a request beyond the end is cut to what remains.
    std::streamsize count = std::min<std::streamsize>(std::max<std::streamsize>(n, 0), egptr() - gptr());
    if (count > 0) {
        std::memcpy(destination, gptr(), static_cast<std::size_t>(count));
        setg(eback(), gptr() + count, egptr());
    }
    return count;
}

imembuf::int_type imembuf::underflow()
{
    if (gptr() >= egptr())
        return traits_type::eof();
    // to_int_type keeps a 0xFF byte distinct from eof.
    return traits_type::to_int_type(*gptr());
}

omembuf::omembuf(char* data, std::size_t length) { setp(data, data + length); }

void omembuf::put_at(off_type offset)
{
    // pbump takes an int; ranges may be longer.
    setp(pbase(), epptr());
    // setp has put the pointer back at the start, so offset is absolute: 3000000000 is reached in
    // steps of 2147483647 and 852516353.
    while (offset > 0) {
        int step = static_cast<int>(std::min<off_type>(offset, INT_MAX));
        pbump(step);
        offset -= step;
    }
}

pos_type omembuf::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode)
{
    off_type target;
    // The end is that of the whole range, not of the bytes written so far.
    if (!seek_target(pptr() - pbase(), epptr() - pbase(), offset, direction, target))
        return seek_refused;
    put_at(target);
    return pos_type(target);
}

pos_type omembuf::seekpos(pos_type position, std::ios_base::openmode mode)
{
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

std::streamsize omembuf::xsputn(const char* data, std::streamsize n)
{
    std::streamsize count = std::min<std::streamsize>(std::max<std::streamsize>(n, 0), epptr() - pptr());
    if (count > 0) {
        std::memcpy(pptr(), data, static_cast<std::size_t>(count));
        // The argument is computed before put_at resets the pointer it is derived from.
        put_at(pptr() - pbase() + count);
    }
    return count;
}

omembuf::int_type omembuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()) || pptr() >= epptr())
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// imembuf is the first base, so the buffer is fully built before std::istream receives its
// address.
imemstream::imemstream(const char* data, std::size_t length)
    : imembuf(data, length), std::istream(static_cast<imembuf*>(this))
{
}

imemstream::~imemstream() = default;

omemstream::omemstream(char* data, std::size_t length)
    : omembuf(data, length), std::ostream(static_cast<omembuf*>(this))
{
}

omemstream::~omemstream() = default;

} // namespace streamtools
