// Records queued for a commit and written later as one library, and the
// records our writers produce as the object store handles them: copied as
// bytes and read for their header data.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graph_support.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/body_digest.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_delayed_writer.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/tests/stored_record_support.h"
#include "test_classes.h"

namespace {

using srltest::ints;
using srltest::target;

// Queues objects in a srl_bin_delayed_writer and compares the library it writes with records that
// srl_bin writes one at a time. pre_ext adds a record to the queue, and the count, total size,
// list of serializers and digests follow from it; write_all puts a 20-byte header before the
// records, with the count at offset 4 and the total size at 12. Tests therefore compare from byte
// 20 on. The last test passes such a library through the reading and copying calls of srl_bin.
// delayed_i64 decodes the little-endian numbers in these bytes.
std::int64_t delayed_i64(const std::string& b, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return std::int64_t(v);
}

// Writing does not empty the queue, so a test can call this more than once on one writer and still
// use its counts afterwards.
std::string delayed_library(trel::srl_bin_delayed_writer& w)
{
    std::ostringstream os;
    w.write_all(os);
    return os.str();
}

// One record of the object as the serializer writes it on its own.
template <class T>
std::string delayed_record_of(trel::object_model& model, T& object, const trel::object_meta& meta)
{
    // The bytes match a queued record only if the model and the meta are the same as those given
    // to pre_ext, since id, version and the ids of pointers all go into the record.
    trel::srl_bin s(model);
    std::ostringstream os;
    s.externalize_object(os, trel::obj_ref(T::kmv_class, &object), meta);
    return os.str();
}

TEST(DelayedWriter, NothingQueuedWritesAnEmptyLibrary)
{
    srltest::graph_model model;
    trel::srl_bin_delayed_writer w(model);
    EXPECT_EQ(w.object_count(), 0);
    EXPECT_EQ(w.total_size(), 0);
    EXPECT_EQ(w.srl_b(), w.srl_e());
    // The mark takes 4 bytes, and count and total size 8 bytes each, all zero here.
    EXPECT_EQ(delayed_library(w), std::string("LIB\0", 4) + std::string(16, '\0'));
}

TEST(DelayedWriter, CountsTotalsAndSerializersFollowTheQueue)
{
    srltest::graph_model model;
    ints numbers;
    numbers.values = {1, 2, 3}; // body: count and 3 ints, 20 bytes
    target t;                   // body: an int and a null pointer's id, 12 bytes
    const trel::object_meta numbers_meta(trel::obj_id(0x51), trel::obj_version(4));
    const trel::object_meta target_meta(trel::obj_id(0x52), trel::obj_version(0));

    trel::srl_bin_delayed_writer w(model);
    w.pre_ext(trel::obj_ref(ints::kmv_class, &numbers), numbers_meta);
    w.pre_ext(trel::obj_ref(target::kmv_class, &t), target_meta);
    // The same object with the same id goes in a second time: the writer does not merge records,
    // it adds a third.
    w.pre_ext(trel::obj_ref(ints::kmv_class, &numbers), numbers_meta);
    EXPECT_EQ(w.object_count(), 3);
    // Each record takes 100 bytes besides its body: 20 + 100 for the ints and 12 + 100 for the
    // target.
    EXPECT_EQ(w.total_size(), 120 + 112 + 120);

    const std::vector<const trel::srl_bin_node_class*> listed(w.srl_b(), w.srl_e());
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    EXPECT_EQ(listed, (std::vector<const trel::srl_bin_node_class*>{reg.get_srl(ints::kmv_class),
                                                                     reg.get_srl(target::kmv_class),
                                                                     reg.get_srl(ints::kmv_class)}))
        << "one entry per record, the same serializer listed again";

    const std::string a = delayed_record_of(model, numbers, numbers_meta);
    const std::string b = delayed_record_of(model, t, target_meta);
    const std::string library = delayed_library(w);
    // That makes 20 + 352 = 372 bytes. The total in the header counts the records only, not the
    // header itself.
    ASSERT_EQ(library.size(), std::size_t(20 + w.total_size()));
    EXPECT_EQ(library.substr(0, 4), std::string("LIB\0", 4));
    EXPECT_EQ(delayed_i64(library, 4), 3);
    EXPECT_EQ(delayed_i64(library, 12), w.total_size());
    EXPECT_EQ(library.substr(20), a + b + a);
    EXPECT_EQ(delayed_library(w), library) << "writing again writes the same library";
    // Each record's digest is of its own bytes, wherever it lies among the
    // others.
    const std::vector<std::string> records{a, b, a};
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(w.digest(i), trel::digest_of_record(records[i])) << i;
    // Digests are numbered from 0 in queue order; asking for one past the end gives an unknown
    // digest and does not throw.
    EXPECT_FALSE(w.digest(3).known());
    EXPECT_FALSE(w.digest(0) == w.digest(1));
}

// Writers that follow one another on a thread share what the last one
// left: each must start as a new one would, after a small or a large
// commit, for its model or another.
TEST(DelayedWriter, AWriterAfterAnotherStartsEmpty)
{
    srltest::graph_model model;
    srltest::graph_model other;
    ints numbers;
    numbers.values.assign(20000, 5); // a body of some 80 KB
    target t;
    const trel::object_meta meta(trel::obj_id(0x71), trel::obj_version(2));
    const std::string alone = delayed_record_of(model, t, meta);
    // The order covers a writer following one for the same model, one for another model, and one
    // after switching back.
    for (trel::object_model* m : {&model, &model, &other, &model}) {
        {
            // The inner scope ends this writer before the next one is made, so what it leaves
            // behind, including a body of 80008 bytes, is there to be taken over.
            trel::srl_bin_delayed_writer before(*m);
            before.pre_ext(trel::obj_ref(ints::kmv_class, &numbers), meta);
            before.pre_ext(trel::obj_ref(target::kmv_class, &t), meta);
        }
        trel::srl_bin_delayed_writer w(*m);
        EXPECT_EQ(w.object_count(), 0);
        EXPECT_EQ(w.total_size(), 0);
        EXPECT_EQ(w.srl_b(), w.srl_e());
        // The writer before had a record at index 0; its digest must not be visible here.
        EXPECT_FALSE(w.digest(0).known());
        w.pre_ext(trel::obj_ref(target::kmv_class, &t), meta);
        EXPECT_EQ(w.object_count(), 1);
        // alone was written with model but is also expected for other: the pointer in t is null,
        // so no id from a model enters the record.
        EXPECT_EQ(delayed_library(w).substr(20), alone);
        EXPECT_EQ(w.digest(0), trel::digest_of_record(alone));
    }
}

TEST(DelayedWriter, AnObjectChangedAfterQueuingIsWrittenAsQueued)
{
    srltest::graph_model model;
    ints numbers;
    numbers.values = {1, 2, 3};
    const trel::object_meta meta(trel::obj_id(0x61), trel::obj_version(1));
    // The expected bytes have to be taken before the change below, as they are written from the
    // object's present state.
    const std::string before = delayed_record_of(model, numbers, meta);

    trel::srl_bin_delayed_writer w(model);
    w.pre_ext(trel::obj_ref(ints::kmv_class, &numbers), meta);
    // Going from 3 to 1000 ints also moves the vector's storage. A writer that had kept only a
    // reference would now write 4008 bytes of body, or read freed memory.
    numbers.values.assign(1000, 7);
    const std::string library = delayed_library(w);
    EXPECT_EQ(w.total_size(), std::int64_t(before.size()));
    EXPECT_EQ(library.substr(20), before);
}

TEST(DelayedWriter, AFailedQueuingQueuesNothing)
{
    srltest::graph_model model;
    trel::srl_bin_delayed_writer w(model);
    // An instance made without a layout gives pre_ext nothing to describe the object with, so
    // queuing it throws.
    trel::internalized_instance without_layout;
    EXPECT_ANY_THROW(w.pre_ext(without_layout));
    EXPECT_EQ(w.object_count(), 0);
    EXPECT_EQ(w.total_size(), 0);
    EXPECT_EQ(w.srl_b(), w.srl_e());
    EXPECT_EQ(delayed_library(w).size(), 20u);

    // Behind a queued record, a failure leaves that record as it was.
    ints numbers;
    numbers.values = {4, 5};
    const trel::object_meta meta(trel::obj_id(0x71), trel::obj_version(2));
    w.pre_ext(trel::obj_ref(ints::kmv_class, &numbers), meta);
    EXPECT_ANY_THROW(w.pre_ext(without_layout));
    EXPECT_EQ(w.object_count(), 1);
    // The list of serializers must not run ahead of the records: an entry added before the failure
    // and left there would make the distance 2.
    EXPECT_EQ(std::distance(w.srl_b(), w.srl_e()), 1);
    const std::string record = delayed_record_of(model, numbers, meta);
    EXPECT_EQ(w.total_size(), std::int64_t(record.size()));
    EXPECT_EQ(delayed_library(w).substr(20), record);
}

TEST(DelayedWriter, ARunTimeInstanceIsWrittenLikeTheObjectItHolds)
{
    // The instance is read from the compiled object's body through the
    // serializer the registry builds for a layout of the class.
    static trel::type_desc_set descriptions;
    // The descriptions are static because the layout is created from them and the serializer for
    // it comes from the process-wide registry, which outlives the test.
    trel::type_desc_class::create_type_desc_set_for_class(ints::kmv_class, descriptions);
    const trel::type_desc_class* desc = descriptions.find_class(ints::kmv_class.clsid());
    ASSERT_NE(desc, nullptr);
    trel::ext_node_object* layout = desc->create_ext_node(descriptions);
    trel::srl_bin_node_class* srl = trel::srl_bin_reg::instance().get_srl(layout);

    srltest::graph_model model;
    ints numbers;
    numbers.values = {4, 5};
    const trel::object_meta meta(trel::obj_id(0x71), trel::obj_version(2));
    const std::string record = delayed_record_of(model, numbers, meta);

    // Id and version are given to the instance itself, since pre_ext for an instance takes no
    // separate meta; they must equal those of meta for the records to match.
    trel::internalized_instance instance(layout, meta.id(), meta.version());
    {
        trel::srl_bin_priv priv;
        // The number at offset 28 of a record tells where the object's body starts. The body is
        // cut out from there up to the last four bytes, which do not belong to it.
        const std::int64_t ix_object = delayed_i64(record, 28);
        std::istringstream body(record.substr(std::size_t(ix_object), record.size() - 4 - std::size_t(ix_object)));
        // The limit has to be set before reading, as the counts in the body are checked against
        // what it says is left.
        priv.read_limit(std::int64_t(body.str().size()));
        srl->read_ext_node(priv, body, instance);
    }
    trel::srl_bin_delayed_writer w(model);
    w.pre_ext(instance);
    EXPECT_EQ(delayed_library(w).substr(20), record);
    // The serializer listed is the one the registry gave for the layout, although the record's
    // bytes equal those of the compiled class.
    EXPECT_EQ(*w.srl_b(), srl);
}

// A library of records with pointers, as a commit sends it, handled as the
// object store handles it: header read, each record copied block-aligned,
// the referred ids and header data taken from the copy.
TEST(DelayedWriter, CommittedRecordsAreCopiedAndReadAsBytes)
{
    srltest::graph_model model;
    target a, b, c;
    // The chain makes the first two records refer to one object each and leaves the last with
    // none, so both cases pass through the same loop.
    a.next = &b;
    b.next = &c;
    c.v = 9;
    trel::srl_bin_delayed_writer w(model);
    const target* objects[] = {&a, &b, &c};
    for (std::size_t i = 0; i < 3; ++i)
        w.pre_ext(trel::obj_ref(target::kmv_class, const_cast<target*>(objects[i])),
                  trel::object_meta(trel::obj_id(0x900 + i), trel::obj_version(int(i))));
    const std::string library = delayed_library(w);

    trel::srl_bin s(model);
    std::istringstream in(library);
    trel::object_size count, total;
    ASSERT_TRUE(s.read_header(in, count, total));
    ASSERT_EQ(count.value(), 3);
    trel::testkit::stored_recording_writer file;
    // The position argument is ignored and bytes come from wherever the stream stands. It stands
    // at the first record once read_header is done, so records have to be copied in order, each to
    // its end.
    const trel::srl_bin::reader from_stream = [&in](char* buffer, unsigned long length, unsigned long) -> long {
        in.read(buffer, std::streamsize(length));
        return long(in.gcount());
    };
    // A start other than 0 keeps positions in the file apart from offsets within a record; mixing
    // them up would fail already at the first record.
    std::uint64_t pos = 5000;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        trel::fixed_vector<trel::obj_id, unsigned long> referred;
        trel::object_meta meta;
        s.copy_object(0, from_stream, pos, file.as_function(), &referred, meta, false);
        EXPECT_EQ(meta.id(), trel::obj_id(0x900 + i));
        EXPECT_EQ(meta.version().value(), int(i));
        EXPECT_EQ(meta.serializer_id(), trel::srl_bin_reg::instance().get_srl(target::kmv_class)->id());
        const std::vector<trel::obj_id> ids(referred.begin(), referred.end());
        std::vector<trel::obj_id> expected;
        // The expected id is the one the model gives for the object pointed to, as that is what
        // the writer stores, not the 0x900 ids given to pre_ext.
        if (objects[i]->next != nullptr)
            expected.push_back(model.objectid(trel::obj_ref(target::kmv_class, objects[i]->next)));
        EXPECT_EQ(ids, expected);

        const std::string copied = file.from(pos);
        ASSERT_EQ(std::int64_t(copied.size()), meta.total_size().value());
        trel::fixed_vector<trel::obj_id, unsigned long> again;
        trel::object_meta stored;
        // The reader is told where the copy begins, so the calls below can use the same file
        // positions as a store would.
        trel::testkit::stored_recording_reader from_file(copied, pos);
        // Takes the ids and header data from the copy without building the object; the offset of
        // the body comes from the meta that copy_object filled.
        s.read_meta_data(pos, std::uint64_t(meta.ix_object().value()), from_file.as_function(), &again, stored);
        EXPECT_EQ(stored.id(), meta.id());
        EXPECT_EQ(std::vector<trel::obj_id>(again.begin(), again.end()), ids);

        std::istringstream raw(copied);
        trel::srl_bin::srl_obj_ref holder;
        std::vector<trel::obj_id> raw_ids;
        ASSERT_TRUE(s.read_serialized_object(raw, holder, raw_ids, stored));
        EXPECT_EQ(raw_ids, ids);
        // The body must lie as far behind the start of the loaded record as the header says.
        EXPECT_EQ(holder.srl_object() - holder.object(), meta.ix_object().value());
        // The holder is destroyed by hand in each round, once its pointers are no longer needed.
        holder.destroy();
        // The next record goes directly behind this one, so the sizes add up to the total in the
        // library's header, which is checked after the loop.
        pos += std::uint64_t(meta.total_size().value());
    }
    EXPECT_EQ(std::int64_t(pos - 5000), total.value());
}

} // namespace
