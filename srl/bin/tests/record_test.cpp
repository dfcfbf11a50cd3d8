// The bytes of object records and library headers, and how readers take
// headers that do not fit together.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>

#include "graph_support.h"
#include "srl/bin/object_record.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

using trel::obj_id;

// Has no pointers and two members of different width, so its body is 6 bytes in the record: x
// takes four and y two, with no padding after them.
struct flat_pair {
    std::int32_t x = 0;
    std::int16_t y = 0;
    static void kmv_class_init(trel::cls<flat_pair>& c)
    {
        // The order of these calls is the order of the values in the body.
        c.member(&flat_pair::x, "x");
        c.member(&flat_pair::y, "y");
    }
    static inline trel::cls<flat_pair> kmv_class{"srltest::flat_pair"};
};

// The parameter type fixes the width at two bytes, even when an int literal such as -2 is passed.
std::string le16(std::int16_t v) { return le(v); }

// Asks the registry for the id of the class's serializer, so that the expected records need not
// spell out its bytes. In a record these bytes take 32 places, from offset 44 to 76.
std::string srl_id_bytes(const trel::cls_base& c)
{
    const trel::srl_id& id = trel::srl_bin_reg::instance().get_srl(c)->id();
    return std::string(reinterpret_cast<const char*>(id.bytes()), trel::srl_id::size);
}

// The four footer bytes at the end of a record, at the offset that the header gives for the
// footer.
const std::string ff4("\xff\xff\xff\xff", 4);

TEST(record, pointer_free_object_in_a_library)
{
    flat_pair p;
    // Four different bytes, so that a wrong byte order would show.
    p.x = 0x01020304;
    p.y = -2;
    graph_model model;
    model.set_id(&p, 0x1122334455667788);
    model.version = trel::obj_version(3);
    // The offsets follow from the parts. The id, header size and record size take 20 bytes, and
    // the 68 header bytes after them end at 88, where the count of referred ids starts. The body
    // begins at 96, its 6 bytes end at 102, and the footer brings the total to 106. The length
    // passed to the string keeps the zero byte after KMV, which would otherwise end the text.
    const std::string record = std::string("KMV\0", 4) + le64(68) + le64(106) + le64(88) + le64(96) + le64(102) +
                               srl_id_bytes(flat_pair::kmv_class) + le64(0x1122334455667788) + le32(3) + le64(0) +
                               le32(0x01020304) + le16(-2) + ff4;
    const std::string library = std::string("LIB\0", 4) + le64(1) + le64(106) + record;
    EXPECT_EQ(library_of(p, model), library);

    trel::srl_bin s;
    std::ostringstream one;
    // Writing the object by itself must give the same bytes as within the library, only without
    // the 20 bytes of the library header.
    s.externalize_object(one, trel::obj_ref(flat_pair::kmv_class, &p),
                         trel::object_meta(obj_id(0x1122334455667788), trel::obj_version(3)));
    EXPECT_EQ(one.str(), record);
}

TEST(record, referred_ids_between_header_and_body)
{
    gnode r, x;
    r.a = &x;
    // Both pointers lead to the same object, so its id must be listed once among the referred ids
    // but written twice in the body.
    r.b = &x;
    graph_model model;
    model.set_id(&r, 7);
    model.set_id(&x, 9);
    const std::string library = library_of(r, model);
    // The root: one referred id however often it is pointed to.
    const std::string root = library.substr(20, 108 + 20);
    EXPECT_EQ(root.substr(0, 4), std::string("KMV\0", 4));
    EXPECT_EQ(root.substr(4, 8), le64(68));
    EXPECT_EQ(root.substr(12, 8), le64(128));
    EXPECT_EQ(root.substr(20, 24), le64(88) + le64(104) + le64(124));
    EXPECT_EQ(root.substr(88, 16), le64(1) + le64(9));
    EXPECT_EQ(root.substr(104, 20), le32(0) + le64(9) + le64(9));
    EXPECT_EQ(root.substr(124, 4), ff4);
    // Library total: the records, not the 20 header bytes.
    EXPECT_EQ(library.substr(4, 16), le64(2) + le64(std::int64_t(library.size()) - 20));
}

TEST(record, library_header)
{
    trel::srl_bin s;
    std::ostringstream os;
    s.write_header(os, 3, 416);
    EXPECT_EQ(os.str(), std::string("LIB\0", 4) + le64(3) + le64(416));

    struct header_case {
        const char* name;
        std::string bytes;
        bool library;
        std::int64_t count;
        std::int64_t total;
    };
    // Count and total are filled in even when the result is false: the case with another id still
    // gives 2 and 200. Only the return value tells whether a library follows.
    const header_case cases[] = {
        {"written", os.str(), true, 3, 416},
        {"version byte not looked at", std::string("LIB\x07", 4) + le64(2) + le64(200), true, 2, 200},
        {"empty stream", "", false, 0, 0},
        {"another id", std::string("KMV\0", 4) + le64(2) + le64(200), false, 2, 200},
        // What was read is kept, however little.
        {"cut short", std::string("LIB\0", 4) + le64(2) + "\x01\x02", false, 2, 0},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream is(c.bytes);
        // Starting from 99 shows that both values are overwritten even if nothing could be read,
        // as with the empty stream, where they become 0.
        trel::object_size count = 99;
        trel::object_size total = 99;
        EXPECT_EQ(s.read_header(is, count, total), c.library);
        EXPECT_EQ(count.value(), c.count);
        EXPECT_EQ(total.value(), c.total);
    }
}

TEST(record, header_classes_are_registered_under_their_ids)
{
    using priv = trel::srl_bin_priv;
    EXPECT_EQ(priv::object_library_header::kmv_class.clsid().text(), "trel::srl_bin_priv::object_library_header");
    EXPECT_EQ(priv::object_header_id::kmv_class.clsid().text(), "trel::srl_bin_priv::object_header_id");
    EXPECT_EQ(priv::object_header::kmv_class.clsid().text(), "trel::srl_bin_priv::object_header");
    // The registered id differs from the C++ name of the type, so it must not be adjusted to match
    // it.
    EXPECT_EQ(priv::object_referrals::kmv_class.clsid().text(), "trel::srl_bin_priv::object_references");
    EXPECT_EQ(priv::object_footer::kmv_class.clsid().text(), "trel::srl_bin_priv::object_footer");
    // Only the default constructor marks the header as a library's; one made with 0 does not pass
    // the check.
    EXPECT_FALSE(priv::object_library_header(0).is_library());
    EXPECT_TRUE(priv::object_library_header().is_library());
    EXPECT_TRUE(priv::object_header_id().is_object());
}

// A record of flat_pair whose header fields are set by the case.
struct header_fields {
    // The defaults describe a valid record, and a case names just the fields it spoils. Designated
    // initialisers must follow the order of declaration, so moving a field here can stop the cases
    // from compiling.
    std::int64_t header_size = 68;
    std::int64_t total = 106;
    std::int64_t ix_referred = 88;
    std::int64_t ix_object = 96;
    std::int64_t ix_crc = 102;
    std::int64_t count = 0;
    std::string id = "KMV";
    char version = 0;
};

// Writes the fields as given, without making them agree with each other. With a count of 1 the
// body really moves to 104 while the header still says 96. A negative count is written as it is,
// but adds no ids.
std::string flat_pair_record(const header_fields& f)
{
    return f.id + std::string(1, f.version) + le64(f.header_size) + le64(f.total) + le64(f.ix_referred) +
           le64(f.ix_object) + le64(f.ix_crc) + srl_id_bytes(flat_pair::kmv_class) + le64(5) + le32(0) +
           le64(f.count) + std::string(std::size_t(std::max<std::int64_t>(f.count, 0)) * 8, '\0') + le32(41) + le16(42) + ff4;
}

TEST(record, reader_checks_the_header_against_itself)
{
    struct bad_case {
        const char* name;
        header_fields fields;
    };
    // The values lie just past a rule where possible. The smallest record has 88 + 8 + 4 = 100
    // bytes, so 99 is too small. A body at 92 starts before the end of the count at 96, and one at
    // 100 leaves 4 bytes, half an id. A footer at 100 is not 4 bytes before the end at 106. The
    // case with the huge size moves the footer along, so that the footer's position is not what is
    // wrong.
    const bad_case refused[] = {
        {"header size", {.header_size = 60}},
        {"record size below the smallest record", {.total = 99}},
        {"record size above the limit", {.total = std::int64_t(1) << 40, .ix_crc = (std::int64_t(1) << 40) - 4}},
        {"referred ids elsewhere", {.ix_referred = 96}},
        {"body inside the referred ids", {.ix_object = 92}},
        {"body offset not a whole id", {.ix_object = 100}},
        {"footer before the body", {.ix_crc = 90}},
        {"footer not at the end", {.ix_crc = 100}},
        {"more ids than there is room for", {.count = 1}},
        {"negative id count", {.count = -1}},
    };
    for (const bad_case& c : refused) {
        SCOPED_TRACE(c.name);
        std::istringstream is(flat_pair_record(c.fields));
        trel::srl_bin s;
        trel::obj_ref out;
        trel::object_meta meta;
        EXPECT_THROW(s.internalize_object(is, out, meta), trel::exception_read_failed);
        EXPECT_EQ(out.ptr(), nullptr);
    }

    // The version byte is not looked at; another id is no record.
    {
        std::istringstream is(flat_pair_record({.version = 9}));
        trel::srl_bin s;
        trel::obj_ref out;
        trel::object_meta meta;
        s.internalize_object(is, out, meta);
        ASSERT_NE(out.ptr(), nullptr);
        EXPECT_EQ(static_cast<flat_pair*>(out.ptr())->x, 41);
        EXPECT_EQ(static_cast<flat_pair*>(out.ptr())->y, 42);
        EXPECT_EQ(meta.id(), obj_id(5));
        EXPECT_EQ(meta.total_size().value(), 106);
        // The object handed out belongs to the caller and is destroyed through its class, as the
        // reference itself carries no C++ type.
        out.cls()->destroy(out.ptr());
    }
    {
        std::istringstream is(flat_pair_record({.id = "KMW"}));
        trel::srl_bin s;
        trel::obj_ref out;
        trel::object_meta meta;
        // A different exception from the one for spoiled fields, so a caller can tell data that is
        // no record from a record that is damaged.
        EXPECT_THROW(s.internalize_object(is, out, meta), trel::exception_no_object_library);
    }
}

TEST(record, body_longer_than_its_serializer_reads_is_passed_over)
{
    // Two spare bytes before the footer, then a second record: both read.
    header_fields f;
    f.total = 108;
    // Body and footer now span 96 to 104 and 104 to 108, while the serializer reads only 6 of the
    // 8 body bytes.
    f.ix_crc = 104;
    std::string first = flat_pair_record(f);
    first.insert(102, "\x55\x66", 2);
    // The second record can be read only if the reader goes on to byte 108 of the first one, not
    // to where its serializer stopped.
    std::istringstream is(first + flat_pair_record({}));
    trel::srl_bin s;
    for (int i = 0; i < 2; ++i) {
        trel::obj_ref out;
        trel::object_meta meta;
        s.internalize_object(is, out, meta);
        ASSERT_NE(out.ptr(), nullptr);
        EXPECT_EQ(static_cast<flat_pair*>(out.ptr())->y, 42);
        out.cls()->destroy(out.ptr());
    }
}

// Hands out its text `step` bytes at a time (0: all at once).
class trickle_buffer : public std::streambuf {
public:
    trickle_buffer(std::string text, std::size_t step) : _text(std::move(text)), _step(step)
    {
        // With a step the readable area starts out empty, so the very first read already goes
        // through underflow().
        setg(_text.data(), _text.data(), _step == 0 ? _text.data() + _text.size() : _text.data());
    }

protected:
    int_type underflow() override
    {
        char* const end = _text.data() + _text.size();
        if (gptr() == end)
            return traits_type::eof();
        // Moves only the end of the readable area: with a step of 3, a text of 7 bytes is opened
        // up in parts of 3, 3 and 1. A step of 0 does not get here, as its whole text was readable
        // from the start and the end check comes first.
        setg(_text.data(), gptr(), gptr() + std::min<std::size_t>(_step, std::size_t(end - gptr())));
        return traits_type::to_int_type(*gptr());
    }

private:
    // The stream's read pointers point into this string, so it must not change after construction.
    std::string _text;
    std::size_t _step;
};

// A record small enough to be taken from the stream in one piece and one so
// large that it is read piece by piece are read alike, each in step with the
// record after it; either one cut short, or with a string that claims more
// than its body holds, is refused and hands out no object.
TEST(record, small_and_large_records_read_alike_and_refuse_what_does_not_fit)
{
    struct size_case {
        const char* name;
        std::size_t narrow;
        std::size_t wide;
    };
    const size_case sizes[] = {
        {"empty strings", 0, 0},
        {"small", 20, 5},
        {"narrow string over 64 KiB", 70000, 3},
        {"wide string over 64 KiB", 3, 20000},
    };
    for (const size_case& c : sizes) {
        SCOPED_TRACE(c.name);
        texts first;
        // Running through the alphabet, instead of repeating one letter, makes a piece that is
        // lost or put in the wrong place show up in the comparison.
        for (std::size_t i = 0; i < c.narrow; ++i)
            first.narrow += char('a' + i % 26);
        for (std::size_t i = 0; i < c.wide; ++i)
            first.wide += wchar_t(0x3b1 + i % 20);
        texts second;
        second.narrow = "next";
        second.wide = L"record";
        graph_model writer;
        const std::string record = record_of(first, 0x21, writer);
        const std::string next = record_of(second, 0x22, writer);

        // From a buffer that holds everything, and from one that is handed
        // a few bytes at a time, as a socket's is: a record then lies whole
        // in the buffer, in part, or its head alone.
        for (const std::size_t step : {std::size_t(0), std::size_t(3), std::size_t(50), std::size_t(200)}) {
            // A step of 3 splits even the four identifying bytes, 50 ends within the 88 header
            // bytes, and 200 reaches past the header.
            SCOPED_TRACE(step);
            trickle_buffer buffer(record + next, step);
            std::istream is(&buffer);
            trel::srl_bin s;
            for (const texts* expected : {&first, &second}) {
                trel::obj_ref out;
                trel::object_meta meta;
                s.internalize_object(is, out, meta);
                ASSERT_NE(out.ptr(), nullptr);
                EXPECT_EQ(static_cast<texts*>(out.ptr())->narrow, expected->narrow);
                EXPECT_EQ(static_cast<texts*>(out.ptr())->wide, expected->wide);
                out.cls()->destroy(out.ptr());
            }
            // Nothing may be left over, so the second record must also have been consumed to its
            // last byte.
            EXPECT_EQ(is.peek(), std::char_traits<char>::eof());
        }

        // Cut in the referred ids, in the body, and in the footer.
        for (const std::size_t kept : {std::size_t(90), record.size() / 2, record.size() - 2}) {
            SCOPED_TRACE(kept);
            std::istringstream is(record.substr(0, kept));
            trel::srl_bin s;
            trel::obj_ref out;
            trel::object_meta meta;
            EXPECT_THROW(s.internalize_object(is, out, meta), trel::exception_read_failed);
            EXPECT_EQ(out.ptr(), nullptr);
            // The stream has to report the failure too, for callers that look at its state.
            EXPECT_TRUE(is.fail());
        }

        // The narrow string's length (first in the body) claims the whole
        // record.
        std::string claims_more = record;
        // This class refers to no other objects, so its body starts at 96, with the eight bytes of
        // the length.
        claims_more.replace(96, 8, le64(std::int64_t(record.size())));
        // With the next record behind it, the stream has enough bytes to satisfy the false length.
        // The refusal must therefore come from the end of the record's own body and not from the
        // end of the data.
        std::istringstream is(claims_more + next);
        trel::srl_bin s;
        trel::obj_ref out;
        trel::object_meta meta;
        EXPECT_THROW(s.internalize_object(is, out, meta), trel::exception_read_failed);
        EXPECT_EQ(out.ptr(), nullptr);
    }
}

} // namespace
} // namespace srltest
