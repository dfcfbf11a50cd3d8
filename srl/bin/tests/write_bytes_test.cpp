// Bytes written past the stream's guard object end every stream as
// std::ostream::write leaves it: the same bytes taken, the same state, the
// same exception raised, the same flushes of the stream and of the one it
// is tied to.

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "srl/bin/write_bytes.h"

namespace {

// Takes up to `room` bytes, counts its flushes, and raises on a write when
// told to.
class test_buffer : public std::streambuf {
public:
    // The default room of 1000 exceeds the longest piece the test writes, 300 bytes, so only a
    // smaller room cuts a write short.
    explicit test_buffer(std::size_t room = 1000, bool raises = false) : _room(room), _raises(raises) {}
    std::string taken;
    int syncs = 0;

protected:
    // A short count is how a full buffer reports itself: with room 3 and 8 bytes it takes 3 and
    // returns 3, which the stream turns into badbit. The subtraction cannot wrap, since neither
    // this nor overflow lets taken grow past _room.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (_raises)
            throw std::runtime_error("buffer refused");
        const std::streamsize k = std::min<std::streamsize>(n, std::streamsize(_room - taken.size()));
        taken.append(s, std::size_t(k));
        return k;
    }
    // No put area is ever set, so a character put singly arrives here and taken misses nothing.
    int_type overflow(int_type c) override
    {
        if (_raises)
            throw std::runtime_error("buffer refused");
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (taken.size() >= _room)
            return traits_type::eof();
        taken.push_back(traits_type::to_char_type(c));
        return c;
    }
    int sync() override
    {
        ++syncs;
        return 0;
    }

private:
    std::size_t _room;
    bool _raises;
};

struct outcome {
    std::string taken;
    std::ios_base::iostate state;
    std::string raised;
    int syncs;
    int tie_syncs;
    bool operator==(const outcome&) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so it must stay in the namespace of
// outcome; a failed comparison then prints the fields.
void PrintTo(const outcome& o, std::ostream* os)
{
    *os << "taken '" << o.taken << "' state " << o.state << " raised '" << o.raised << "' syncs " << o.syncs
        << " tie syncs " << o.tie_syncs;
}

// The rows of the test's table fill these fields by position, so a new order here needs the same
// order there.
struct setup {
    const char* name;
    std::size_t room;
    bool raises;
    bool null_buffer;
    std::ios_base::iostate before;
    std::ios_base::iostate raise_on;
    bool tied;
    bool unitbuf;
};

using writer = std::function<void(std::ostream&, const std::string&)>;

// Performs one write on a fresh stream and buffers, so two calls with the same setup differ only
// through the writer.
outcome run(const setup& s, const std::string& bytes, const writer& write)
{
    test_buffer buffer(s.room, s.raises);
    test_buffer tie_buffer;
    std::ostream tie_stream(&tie_buffer);
    // A stream built on a null buffer starts with badbit set; buffer then stays unused and its
    // taken empty.
    std::ostream os(s.null_buffer ? nullptr : &buffer);
    if (s.tied)
        os.tie(&tie_stream);
    if (s.unitbuf)
        os.setf(std::ios_base::unitbuf);
    // Set while the exception mask is still empty, so a state of failbit or badbit cannot throw
    // here, outside the try.
    os.setstate(s.before);
    outcome o{};
    try {
        // Inside the try because setting the mask throws at once when the stream's state already
        // matches it.
        os.exceptions(s.raise_on);
        write(os, bytes);
    } catch (const std::ios_base::failure&) {
        // Must precede the std::exception handler, which would catch this type too. Keeping it
        // apart from the buffer's runtime_error shows whether the buffer's own exception got
        // through or the stream's replaced it.
        o.raised = "ios_base::failure";
    } catch (const std::exception& e) {
        o.raised = std::string(typeid(e).name()) + ": " + e.what();
    }
    o.taken = buffer.taken;
    o.state = os.rdstate();
    o.syncs = buffer.syncs;
    o.tie_syncs = tie_buffer.syncs;
    return o;
}

TEST(WriteBytes, EndsEveryStreamAsOstreamWrite)
{
    const std::ios_base::iostate none = std::ios_base::goodbit;
    const std::ios_base::iostate bad = std::ios_base::badbit;
    const std::ios_base::iostate fail = std::ios_base::failbit;
    // With the buffer raising and the mask on failbit only, badbit is set but matches nothing in
    // the mask, so the exception is swallowed and raised stays empty.
    const setup setups[] = {
        {"room for all", 1000, false, false, none, none, false, false},
        {"room for part", 3, false, false, none, none, false, false},
        {"room for part, raises on bad", 3, false, false, none, bad, false, false},
        {"no room", 0, false, false, none, none, false, false},
        {"buffer raises", 1000, true, false, none, none, false, false},
        {"buffer raises, stream raises on bad", 1000, true, false, none, bad, false, false},
        {"buffer raises, stream raises on fail only", 1000, true, false, none, fail, false, false},
        {"no buffer", 1000, false, true, none, none, false, false},
        {"failed before", 1000, false, false, fail, none, false, false},
        {"bad before", 1000, false, false, bad, none, false, false},
        {"tied", 1000, false, false, none, none, true, false},
        {"flushes every write", 1000, false, false, none, none, false, true},
    };
    const writer standard = [](std::ostream& os, const std::string& b) {
        os.write(b.data(), std::streamsize(b.size()));
    };
    const writer ours = [](std::ostream& os, const std::string& b) { trel::write_bytes(os, b.data(), b.size()); };
    // Lengths 0, 8 and 300: with room 3 the empty piece fits and leaves the stream good, while the
    // other two are cut short.
    const std::string pieces[] = {std::string(), std::string("abcdefgh"), std::string(300, 'x')};
    for (const setup& s : setups)
        for (const std::string& bytes : pieces) {
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(bytes.size()) + " bytes");
            EXPECT_EQ(run(s, bytes, ours), run(s, bytes, standard));
        }
}

} // namespace
