// Stored records handled as bytes: the block-aligned copy between a source
// and a destination, reading a stored record's header data, and raw records
// read from and written to streams. Records from clients and from disk are
// refused, with the failure's text, when their sizes or offsets do not fit.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "srl/bin/srl_bin_stored.h"
#include "srl/bin/tests/stored_record_support.h"
#include "srl/srl_exceptions.h"

namespace {

using trel::srl_bin_stored;
using trel::testkit::stored_put;
using trel::testkit::stored_record_bytes;
using trel::testkit::stored_record_parts;
using trel::testkit::stored_recording_reader;
using trel::testkit::stored_recording_writer;
using stored_calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Values 3 apart with the top byte set, so that a lost, repeated or shifted id, or one cut to
// fewer bytes, shows up in a comparison.
std::vector<std::uint64_t> stored_ids(std::size_t n)
{
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < n; ++i)
        ids.push_back(0xA000000000000000ULL + i * 3);
    return ids;
}

// A record of total bytes with n referred ids.
stored_record_parts stored_sized(std::size_t total, std::size_t n = 0)
{
    stored_record_parts r;
    r.ids = stored_ids(n);
    // 100 is the fixed part of a record: 96 bytes up to the first id and the 4-byte footer.
    // stored_sized(300, 3) gives a body of 300 - 100 - 24 = 176. The subtraction is unsigned, so
    // total must be at least 100 + 8 * n or the body size wraps.
    r.body = total - 100 - 8 * n;
    return r;
}

std::vector<std::uint64_t> stored_list(const srl_bin_stored::id_list& l)
{
    std::vector<std::uint64_t> out;
    for (const trel::obj_id& id : l)
        out.push_back(id.value());
    return out;
}

// Compares the exact calls copy_object makes. It reads the 88 header bytes first, then the rest of
// the first piece, which ends on a 4096-byte boundary of the destination or with the record. What
// follows goes in pieces of up to 8192 bytes, each read once and written once.
TEST(StoredCopy, PiecesAreAlignedToTheDestinationBlocks)
{
    struct copy_case {
        const char* name;
        std::size_t total;
        std::size_t ids;
        std::uint64_t dst;
        stored_calls reads;  // positions relative to the source record
        stored_calls writes; // absolute destination positions
    };
    // For destination 4000, 96 bytes reach 4096: the header and 8 more form the first write, then
    // come 8192 and 10000 - 96 - 8192 = 1712. At 4090 only 6 bytes are left, fewer than the
    // header, so the first piece takes in the next block too: 6 + 4096 = 4102, of which 4014
    // follow the header. At 4008 the header ends on the boundary and no extra read is made. A
    // record shorter than its first piece is written whole.
    const std::vector<copy_case> cases = {
        {"small record on a block boundary", 100, 0, 8192, {{0, 88}, {88, 12}}, {{8192, 100}}},
        {"first piece of 96 bytes", 10000, 0, 4000, {{0, 88}, {88, 8}, {96, 8192}, {8288, 1712}},
         {{4000, 96}, {4096, 8192}, {12288, 1712}}},
        {"six bytes before a boundary: head over a whole block", 5000, 0, 4090, {{0, 88}, {88, 4014}, {4102, 898}},
         {{4090, 4102}, {8192, 898}}},
        {"small record that fits before the boundary", 100, 0, 4090, {{0, 88}, {88, 12}}, {{4090, 100}}},
        {"header exactly to the boundary", 300, 0, 4096 - 88, {{0, 88}, {88, 212}}, {{4008, 88}, {4096, 212}}},
        {"ids over two pieces", 20000, 600, 0, {{0, 88}, {88, 4008}, {4096, 8192}, {12288, 7712}},
         {{0, 4096}, {4096, 8192}, {12288, 7712}}},
    };
    // Not a multiple of 4096, so pieces aligned to the source instead of the destination would
    // give other calls. The reader delivers nothing below this position, which catches a copy that
    // leaves out the base.
    const std::uint64_t src = 777;
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        const stored_record_parts parts = stored_sized(c.total, c.ids);
        const std::string bytes = stored_record_bytes(parts);
        ASSERT_EQ(bytes.size(), c.total);
        stored_recording_reader reader(bytes, src);
        stored_recording_writer writer;
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        srl_bin_stored::copy_object(src, reader.as_function(), c.dst, writer.as_function(), &referred, meta, false);

        stored_calls reads;
        for (auto [pos, len] : reader.calls)
            reads.emplace_back(pos - src, len);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(writer.calls, c.writes);
        // Starts at 1 because the first write begins at dst, aligned or not.
        for (std::size_t i = 1; i < writer.calls.size(); ++i)
            EXPECT_EQ(writer.calls[i].first % 4096, 0u) << "write " << i;
        // from() joins pieces only while each starts where the one before ended, so a gap cuts the
        // result short and the comparison fails.
        EXPECT_EQ(writer.from(c.dst), bytes);
        EXPECT_EQ(meta.id(), trel::obj_id(parts.id));
        EXPECT_EQ(meta.version().value(), parts.version);
        EXPECT_EQ(meta.serializer_id().bytes()[0], parts.srl_byte);
        EXPECT_EQ(meta.ix_object().value(), std::int64_t(96 + 8 * c.ids));
        EXPECT_EQ(meta.total_size().value(), std::int64_t(c.total));
        EXPECT_EQ(referred.has_storage(), !parts.ids.empty()) << "a block only for a record that refers to ids";
        EXPECT_EQ(stored_list(referred), parts.ids);
    }
}

// The copy stops early only when it has both the flag and a list. It then ends with the first
// piece after the opening one that holds no ids, and not at the last id itself.
TEST(StoredCopy, StopAfterReferralsEndsWithTheFirstPieceWithoutIds)
{
    struct stop_case {
        const char* name;
        std::size_t ids;
        bool with_list;
        bool stop;
        stored_calls writes;
    };
    const std::size_t total = 60000;
    // The ids end at 96 + 8 * n. For 10 that is 176, inside the first 4096 bytes, so piece two is
    // the last. For 600 it is 4896, inside piece two, so piece three is the last. With no ids the
    // second piece is still copied. A full copy is 4096, six pieces of 8192 and 6752, together
    // 60000.
    const std::vector<stop_case> cases = {
        {"ids in the first piece", 10, true, true, {{0, 4096}, {4096, 8192}}},
        {"ids reach into the second piece", 600, true, true, {{0, 4096}, {4096, 8192}, {12288, 8192}}},
        {"no ids at all", 0, true, true, {{0, 4096}, {4096, 8192}}},
        {"without a list the whole record is copied", 10, false, true,
         {{0, 4096}, {4096, 8192}, {12288, 8192}, {20480, 8192}, {28672, 8192}, {36864, 8192}, {45056, 8192},
          {53248, 6752}}},
        {"without the flag the whole record is copied", 10, true, false,
         {{0, 4096}, {4096, 8192}, {12288, 8192}, {20480, 8192}, {28672, 8192}, {36864, 8192}, {45056, 8192},
          {53248, 6752}}},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        const stored_record_parts parts = stored_sized(total, c.ids);
        stored_recording_reader reader(stored_record_bytes(parts), 0);
        stored_recording_writer writer;
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        srl_bin_stored::copy_object(0, reader.as_function(), 0, writer.as_function(),
                                    c.with_list ? &referred : nullptr, meta, c.stop);
        EXPECT_EQ(writer.calls, c.writes);
        // One read more than writes, because the first piece is read in two steps, 88 bytes of
        // header and then 4008.
        EXPECT_EQ(reader.calls.size(), c.writes.size() + 1);
        if (c.with_list) {
            EXPECT_EQ(stored_list(referred), parts.ids);
        }
        EXPECT_EQ(meta.total_size().value(), std::int64_t(total));
    }
}

// A record whose header is changed at one place, and what each reader says.
struct stored_damage {
    const char* name;
    std::function<void(std::string&)> change;
    std::string text; // with "{pos}" for the position the record is read at
};

// The texts also fix the order of the checks: a header size of 0 breaks the offset rules too, but
// the size check reports it first. The size is read as signed, so -5 is printed as such. The
// offset rows depart from a header size of 68, ids at 88, a body a whole number of ids past 96 and
// a footer 4 bytes before the end. In the last row the offsets agree and leave room for (112 - 96)
// / 8 = 2 ids, against a stored 5.
std::vector<stored_damage> stored_damages()
{
    // The record has 2 ids and a body of 12 bytes: 128 bytes, body at 112.
    return {
        {"a library, not a record", [](std::string& b) { b.replace(0, 3, "LIB"); }, "Not an object at position: {pos}"},
        {"header size 0", [](std::string& b) { stored_put(b, 4, 0); },
         "Inconsistent object size: header size (0) larger than total size (128) at pos {pos}"},
        {"negative header size", [](std::string& b) { stored_put(b, 4, std::uint64_t(-5)); },
         "Inconsistent object size: header size (-5) larger than total size (128) at pos {pos}"},
        {"header larger than the record", [](std::string& b) { stored_put(b, 4, 500); },
         "Inconsistent object size: header size (500) larger than total size (128) at pos {pos}"},
        {"offsets out of order", [](std::string& b) { stored_put(b, 28, 200); },
         "Inconsistent object indices. header_size: 68, total_size: 128, ix_referred_objects 88, ix_object 200, "
         "ix_crc 124"},
        {"header size not that of the header", [](std::string& b) { stored_put(b, 4, 60); },
         "Inconsistent object indices. header_size: 60, total_size: 128, ix_referred_objects 88, ix_object 112, "
         "ix_crc 124"},
        {"ids overlapping the header", [](std::string& b) { stored_put(b, 20, 80); },
         "Inconsistent object indices. header_size: 68, total_size: 128, ix_referred_objects 80, ix_object 112, "
         "ix_crc 124"},
        {"body offset between two ids", [](std::string& b) { stored_put(b, 28, 108); },
         "Inconsistent object indices. header_size: 68, total_size: 128, ix_referred_objects 88, ix_object 108, "
         "ix_crc 124"},
        {"footer not at the end", [](std::string& b) { stored_put(b, 36, 120); },
         "Inconsistent object indices. header_size: 68, total_size: 128, ix_referred_objects 88, ix_object 112, "
         "ix_crc 120"},
        {"record shorter than its header",
         [](std::string& b) {
             // Footer offset 91 plus 4 makes 95, and 88, 90, 91 still rise, so order and footer
             // position agree. The record is refused because it is too small for the 96 bytes
             // before its first id.
             stored_put(b, 12, 95);
             stored_put(b, 28, 90);
             stored_put(b, 36, 91);
         },
         "Inconsistent object indices. header_size: 68, total_size: 95, ix_referred_objects 88, ix_object 90, "
         "ix_crc 91"},
        {"stored id count that disagrees with the offsets", [](std::string& b) { stored_put(b, 88, 5); },
         "Inconsistent referred object count: 5 ids stored, room for 2 at pos {pos}"},
    };
}

// The texts about offsets name no position and pass through unchanged.
std::string stored_at(std::string text, std::uint64_t pos)
{
    const auto at = text.find("{pos}");
    if (at != std::string::npos)
        text.replace(at, 5, std::to_string(pos));
    return text;
}

stored_record_parts stored_damage_base()
{
    // Two ids and the default body of 12 make 96 + 16 + 12 + 4 = 128 bytes, the size written into
    // the expected texts.
    stored_record_parts r;
    r.ids = {5, 6};
    return r;
}

// The three readers refuse the same headers but report it differently: copy_object and
// read_meta_data throw exception_read_failed with the same text, while the stream reader returns
// false and leaves the holder and the ids empty.
TEST(StoredRecords, EveryReaderRefusesADamagedHeader)
{
    const std::uint64_t pos = 4242;
    for (const stored_damage& d : stored_damages()) {
        SCOPED_TRACE(d.name);
        std::string bytes = stored_record_bytes(stored_damage_base());
        ASSERT_EQ(bytes.size(), 128u);
        d.change(bytes);
        const std::string expected = stored_at(d.text, pos);

        stored_recording_reader copy_reader(bytes, pos);
        stored_recording_writer writer;
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        try {
            srl_bin_stored::copy_object(pos, copy_reader.as_function(), 0, writer.as_function(), &referred, meta,
                                        false);
            ADD_FAILURE() << "copy_object accepted it";
        } catch (const trel::exception_read_failed& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // A refused header leaves the list without a block, so its id count was not acted on.
        EXPECT_FALSE(referred.has_storage());

        stored_recording_reader meta_reader(bytes, pos);
        try {
            srl_bin_stored::read_meta_data(pos, bytes.size(), meta_reader.as_function(), &referred, meta);
            ADD_FAILURE() << "read_meta_data accepted it";
        } catch (const trel::exception_read_failed& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        EXPECT_FALSE(referred.has_storage());

        std::istringstream in(bytes);
        trel::srl_obj_ref holder;
        std::vector<trel::obj_id> ids;
        EXPECT_FALSE(srl_bin_stored::read_serialized_object(in, holder, meta, &ids));
        EXPECT_FALSE(holder);
        EXPECT_TRUE(ids.empty());
    }
}

TEST(StoredCopy, FailedReadsAndShortWritesRaiseTheirTexts)
{
    struct fail_case {
        const char* name;
        std::vector<stored_recording_reader::fault> read_faults;
        std::vector<stored_recording_writer::fault> write_faults;
        // Says which of the two exception types is due. Each handler below checks it, so the right
        // text under the wrong type still fails.
        bool write_failure;
        std::string text;
    };
    // 10000 bytes copied to 4000: pieces of 96, 8192 and 1712.
    const std::string id = "1122334455667788";
    // Reads are numbered 0 for the header, 1 for the 8 bytes up to the boundary, 2 for 8192 at 96
    // and 3 for 1712; writes 0 to 2 are the three pieces. A negative read result is reported with
    // the text of errno, 0 as end of file. A short read is end of file in the header and alignment
    // steps, but in the data step it names id, position and sizes. Write failures give the
    // destination position, and -1 has the same form of text as a short count.
    const std::vector<fail_case> cases = {
        {"empty source", {{0, 0}}, {}, false, "Error reading object header from file: EOF reached."},
        {"source shorter than the header", {{0, 40}}, {}, false,
         "Error reading object header from file: EOF reached."},
        {"header read fails", {{0, -1, EIO}}, {}, false, "Error reading object header from file: Input/output error"},
        {"alignment read ends", {{1, 0}}, {}, false, "Error reading object block alignment from file: EOF reached."},
        {"alignment read short", {{1, 3}}, {}, false, "Error reading object block alignment from file: EOF reached."},
        {"alignment read fails", {{1, -1, ENOSPC}}, {}, false,
         "Error reading object block alignment from file: No space left on device"},
        {"data read ends", {{2, 0}}, {}, false, "Error reading object data from file: EOF reached."},
        {"data read fails", {{3, -1, EBADF}}, {}, false, "Error reading object data from file: Bad file descriptor"},
        {"data read short", {{2, 100}}, {}, false,
         "Error reading object " + id + " while reading at 96, chunk size 8192 of total object size 10000"},
        {"first write short", {}, {{0, 50}}, true,
         "Error writing object " + id + " while reading at 4000, chunk size 96 of total object size 10000"},
        {"later write short", {}, {{2, 1000}}, true,
         "Error writing object " + id + " while reading at 12288, chunk size 1712 of total object size 10000"},
        {"write fails", {}, {{1, -1}}, true,
         "Error writing object " + id + " while reading at 4096, chunk size 8192 of total object size 10000"},
    };
    for (const fail_case& c : cases) {
        SCOPED_TRACE(c.name);
        stored_recording_reader reader(stored_record_bytes(stored_sized(10000)), 0, c.read_faults);
        stored_recording_writer writer(c.write_faults);
        trel::object_meta meta;
        try {
            srl_bin_stored::copy_object(0, reader.as_function(), 4000, writer.as_function(), nullptr, meta, false);
            ADD_FAILURE() << "no failure";
        } catch (const trel::exception_write_failed& e) {
            EXPECT_TRUE(c.write_failure);
            EXPECT_EQ(std::string(e.what()), c.text);
        } catch (const trel::exception_read_failed& e) {
            EXPECT_FALSE(c.write_failure);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(StoredCopy, AnEmptyBodyIsARecord)
{
    stored_record_parts parts;
    // With one id and no body, body and footer both start at 96 + 8 = 104, and the record is 108
    // bytes. The offset checks have to allow the two to be equal.
    parts.body = 0;
    parts.ids = {9};
    const std::string bytes = stored_record_bytes(parts);
    stored_recording_reader reader(bytes, 0);
    stored_recording_writer writer;
    srl_bin_stored::id_list referred;
    trel::object_meta meta;
    srl_bin_stored::copy_object(0, reader.as_function(), 0, writer.as_function(), &referred, meta, false);
    EXPECT_EQ(writer.from(0), bytes);
    EXPECT_EQ(stored_list(referred), parts.ids);
}

TEST(StoredMeta, ReadsHeaderDataFromAsFewBytesAsReachTheBody)
{
    stored_record_parts parts = stored_sized(3000, 40);
    const std::string bytes = stored_record_bytes(parts);
    const std::uint64_t pos = 123456;
    const std::uint64_t ix_object = 96 + 8 * 40;
    // One length covers the whole record, the other stops at the body, 96 + 320 = 416 bytes, the
    // least that still holds the ids. Either is asked for in a single read.
    for (std::uint64_t length : {std::uint64_t(bytes.size()), ix_object}) {
        SCOPED_TRACE(length);
        stored_recording_reader reader(bytes, pos);
        srl_bin_stored::id_list referred(3); // a block held before is replaced
        trel::object_meta meta;
        srl_bin_stored::read_meta_data(pos, length, reader.as_function(), &referred, meta);
        EXPECT_EQ(reader.calls, (stored_calls{{pos, length}}));
        EXPECT_EQ(meta.id(), trel::obj_id(parts.id));
        EXPECT_EQ(meta.version().value(), parts.version);
        EXPECT_EQ(meta.serializer_id().bytes()[31], std::uint8_t(parts.srl_byte + 31));
        EXPECT_EQ(stored_list(referred), parts.ids);
    }

    // A length no record needs is not what is allocated or asked for.
    {
        stored_recording_reader reader(bytes, pos);
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        // The request is capped at max_meta_read. The reader delivers at most the 3000 bytes that
        // exist, which is enough as long as the 416 up to the body are among them.
        srl_bin_stored::read_meta_data(pos, 1UL << 40, reader.as_function(), &referred, meta);
        EXPECT_EQ(reader.calls, (stored_calls{{pos, srl_bin_stored::max_meta_read}}));
        EXPECT_EQ(stored_list(referred), parts.ids);
    }

    // Without a list only the header data is taken.
    stored_recording_reader reader(bytes, pos);
    trel::object_meta meta;
    srl_bin_stored::read_meta_data(pos, bytes.size(), reader.as_function(), nullptr, meta);
    EXPECT_EQ(meta.id(), trel::obj_id(parts.id));
}

TEST(StoredMeta, RefusesReadsThatEndBeforeTheIds)
{
    const std::string bytes = stored_record_bytes(stored_sized(1000, 20));
    struct short_case {
        const char* name;
        std::uint64_t length;
        std::vector<stored_recording_reader::fault> faults;
        std::string text;
    };
    // Lengths under 88 are raised to 88, as the rows with 10 and 40 show. Until the header is in,
    // the text has id 0 and gives the length asked for as the total size; afterwards both come
    // from the record. The chunk size is the count delivered, or the length asked for when nothing
    // came. With 20 ids the body starts at 96 + 160 = 256, so 200 bytes hold the header but not
    // all ids.
    const std::vector<short_case> cases = {
        {"nothing delivered", 1000, {{0, 0}},
         "Error reading object 0000000000000000 while reading at 50, chunk size 1000 of total object size 1000"},
        {"read fails", 1000, {{0, -1, EIO}},
         "Error reading object 0000000000000000 while reading at 50, chunk size 1000 of total object size 1000"},
        {"a short length still reads the header", 10, {{0, 0}},
         "Error reading object 0000000000000000 while reading at 50, chunk size 88 of total object size 88"},
        {"header cut short", 1000, {{0, 60}},
         "Error reading object 0000000000000000 while reading at 50, chunk size 60 of total object size 1000"},
        {"ids cut short", 200, {},
         "Error reading object 1122334455667788 while reading at 50, chunk size 200 of total object size 1000"},
        {"length below the header", 40, {},
         "Error reading object 1122334455667788 while reading at 50, chunk size 88 of total object size 1000"},
    };
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.name);
        stored_recording_reader reader(bytes, 50, c.faults);
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        try {
            srl_bin_stored::read_meta_data(50, c.length, reader.as_function(), &referred, meta);
            ADD_FAILURE() << "no failure";
        } catch (const trel::exception_read_failed& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_FALSE(referred.has_storage());
    }
}

TEST(StoredRaw, RecordsReadFromAStreamAreHeldAndWrittenBackUnchanged)
{
    stored_record_parts first = stored_sized(300, 3);
    stored_record_parts second = stored_sized(100);
    second.id = 42;
    const std::string a = stored_record_bytes(first);
    const std::string b = stored_record_bytes(second);
    // Two records back to back: the first read must consume exactly its 300 bytes, or the second
    // would not start at its own header.
    std::istringstream in(a + b);

    trel::srl_obj_ref ra;
    trel::srl_obj_ref rb;
    trel::object_meta meta;
    std::vector<trel::obj_id> ids = {trel::obj_id(1)};
    ASSERT_TRUE(srl_bin_stored::read_serialized_object(in, ra, meta, &ids));
    EXPECT_EQ(meta.id(), trel::obj_id(first.id));
    ASSERT_EQ(ids.size(), 4u) << "ids are appended";
    EXPECT_EQ(ids[3], trel::obj_id(first.ids[2]));
    ASSERT_TRUE(srl_bin_stored::read_serialized_object(in, rb, meta));
    EXPECT_EQ(meta.id(), trel::obj_id(42));

    EXPECT_EQ(ra.size().value(), 300);
    // object() is the start of the record and srl_object() that of its body: 96 + 3 * 8 = 120 for
    // the first. The second has no ids, so its body offset is 96.
    EXPECT_EQ(ra.srl_object(), ra.object() + 96 + 24);
    EXPECT_EQ(rb.srl_object(), rb.object() + 96);
    std::ostringstream out;
    // The holder keeps the record as it was read, header and footer included, so writing gives the
    // input back byte for byte.
    srl_bin_stored::write_serialized_object(out, ra);
    srl_bin_stored::write_serialized_object(out, rb);
    EXPECT_EQ(out.str(), a + b);

    // A copy names the same block; destroy() frees it once, for both.
    trel::srl_obj_ref shared = ra;
    EXPECT_TRUE(shared == ra);
    EXPECT_FALSE(shared == rb);
    shared.destroy();
    EXPECT_TRUE(!shared);
    EXPECT_EQ(shared.srl_object(), nullptr);
    // rb holds a block of its own and needs its own call. ra gets none, since it names the block
    // already freed through shared.
    rb.destroy();

    // At the end of the stream nothing is read and the holder keeps nothing.
    trel::srl_obj_ref none;
    EXPECT_FALSE(srl_bin_stored::read_serialized_object(in, none, meta));
    EXPECT_FALSE(none);
}

TEST(StoredRaw, SizesThatTheStreamCannotHoldAreRefused)
{
    struct raw_case {
        const char* name;
        std::int64_t total;
        std::size_t keep; // bytes of the record left in the stream
    };
    // The stored size is checked against the least a record needs, 100 bytes, so 99 is one short,
    // and against what the stream can deliver: 2^60 is claimed with 500 bytes there. In the last
    // row the size is right but the stream ends after 300. The outcome is a false result and not
    // an exception.
    const std::vector<raw_case> cases = {
        {"negative total size", -1, 500},
        {"total size below the id block", 10, 500},
        {"total size below a record", 99, 500},
        {"huge total size", std::int64_t(1) << 60, 500},
        {"stream cut in the middle", 500, 300},
    };
    for (const raw_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = stored_record_bytes(stored_sized(500));
        stored_put(bytes, 12, std::uint64_t(c.total));
        std::istringstream in(bytes.substr(0, c.keep));
        trel::srl_obj_ref holder;
        trel::object_meta meta;
        // A marker value, so that a call which fills meta before refusing the record is noticed.
        meta.id(trel::obj_id(5));
        EXPECT_FALSE(srl_bin_stored::read_serialized_object(in, holder, meta));
        EXPECT_FALSE(holder);
        EXPECT_EQ(meta.id(), trel::obj_id(5)) << "meta is left as it was";
    }
}

TEST(StoredRaw, BodyAddressOfAHolderThatHoldsNoRecordIsNull)
{
    trel::srl_obj_ref empty;
    EXPECT_EQ(empty.srl_object(), nullptr);
    trel::srl_obj_ref small;
    // The body offset is stored in bytes 28 to 35, beyond the end of a 20-byte block, so
    // srl_object() has to look at the block's size before it reads the offset.
    small.alloc(20);
    EXPECT_EQ(small.srl_object(), nullptr);
    small.destroy();
    std::string bytes = stored_record_bytes(stored_sized(100));
    // The body offset now points to 5000 in a block of 100 bytes. srl_object() has to return null
    // and not an address outside the block.
    stored_put(bytes, 28, 5000);
    trel::srl_obj_ref outside;
    outside.alloc(trel::object_size(std::int64_t(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), outside.object());
    EXPECT_EQ(outside.srl_object(), nullptr);
    outside.destroy();
}

} // namespace
