// A message of one record that points nowhere is written and read without
// its object entering the model (externalize_alone, internalize_message).
// From a printed seed, objects of every kind of leaf with random contents,
// pointers set or not, are written both ways and read both ways: the bytes
// must be those of the general graph writer under the same id, what is read
// must be what the graph reader reads, and only a library of one record
// whose head lists no referred id may be taken alone. Which one that is,
// is told from the object's pointers and from the bytes as the format
// lays them out, not by the code under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "graph_support.h"
#include "owning_classes.h"
#include "srl/bin/srl_bin.h"
#include "test_classes.h"

namespace srltest {
namespace {

// Counts what the model is asked about the objects of a write (a null
// pointer's id is asked for too, and is no object).
class write_model : public graph_model {
public:
    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        asked += r.ptr() ? 1 : 0;
        return graph_model::do_externalize(r);
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        asked += r.ptr() ? 1 : 0;
        return graph_model::objectid(r);
    }
    int asked = 0;
};

std::uint64_t first_seed()
{
    const char* s = std::getenv("TREL_MESSAGE_SEED");
    return s && *s ? std::strtoull(s, nullptr, 10) : 20261218;
}

int rounds()
{
    const char* s = std::getenv("TREL_MESSAGE_ROUNDS");
    return s && *s ? std::atoi(s) : 300;
}

// Hands out its bytes a few at a time, so that a reader often finds fewer
// in the buffer than a header holds.
class trickle_buf : public std::streambuf {
public:
    trickle_buf(std::string bytes, std::size_t step) : _bytes(std::move(bytes)), _step(step) {}

protected:
    int_type underflow() override
    {
        if (gptr() && gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (_at >= _bytes.size())
            return traits_type::eof();
        const std::size_t n = std::min(_step, _bytes.size() - _at);
        char* begin = _bytes.data() + _at;
        setg(begin, begin, begin + n);
        _at += n;
        return traits_type::to_int_type(*begin);
    }

private:
    std::string _bytes;
    std::size_t _step;
    std::size_t _at = 0;
};

// The library's record count and its first record's count of referred ids,
// where the binary format puts them.
struct library_shape {
    std::int64_t records = -1;
    std::int64_t referred = -1;
};
library_shape shape_of(const std::string& bytes)
{
    library_shape s;
    if (bytes.size() >= 20 + 96) {
        std::memcpy(&s.records, bytes.data() + 4, 8);
        std::memcpy(&s.referred, bytes.data() + 20 + 88, 8);
    }
    return s;
}

std::string graph_bytes(const trel::cls_base& cls, const void* object, std::uint64_t id)
{
    graph_model m;
    m.set_id(object, id);
    trel::srl_bin w(m);
    std::ostringstream out;
    w.externalize_graph(out, cls, object);
    return out.str();
}

// The contents of an all_kinds, written by a writer of its own with fixed
// ids: equal for objects that hold the same.
std::string contents_of(const all_kinds& o)
{
    graph_model m;
    m.set_id(&o, 1);
    trel::srl_bin w(m);
    std::ostringstream out;
    w.externalize_graph(out, all_kinds::kmv_class, &o);
    return out.str();
}

struct made_kinds {
    std::unique_ptr<all_kinds> object = std::make_unique<all_kinds>();
    std::vector<std::unique_ptr<target>> targets;
    bool points = false; // a pointer member is set
};

made_kinds random_kinds(std::mt19937_64& random)
{
    made_kinds m;
    all_kinds& o = *m.object;
    const auto chance = [&](int in) { return random() % std::uint64_t(in) == 0; };
    const auto text = [&] {
        std::string t(random() % 24, ' ');
        for (char& c : t)
            c = char(random() % 256);
        return t;
    };
    o.flag = chance(2);
    o.count = int(random());
    o.ratio = double(random() % 100000) / 7.0;
    o.name = text();
    for (std::uint64_t i = random() % 5; i > 0; --i)
        o.numbers.push_back(int(random()));
    for (std::uint64_t i = random() % 4; i > 0; --i)
        o.words.push_back(text());
    for (std::uint64_t i = random() % 4; i > 0; --i)
        o.points.insert(point{int(random() % 9), int(random() % 9)});
    for (std::uint64_t i = random() % 4; i > 0; --i)
        o.names[int(random() % 50)] = text();
    o.at = point{int(random()), int(random())};
    if (chance(2))
        o.ref = trel::ref<target>(trel::obj_id(0x7000 + random() % 1000));
    if (chance(4)) {
        m.targets.push_back(std::make_unique<target>());
        o.ptr = m.targets.back().get();
        m.points = true;
    }
    // A vector of pointers that may hold only nulls: that points nowhere.
    for (std::uint64_t i = random() % 3; i > 0; --i) {
        if (chance(3)) {
            m.targets.push_back(std::make_unique<target>());
            o.targets.push_back(m.targets.back().get());
            m.points = true;
        } else {
            o.targets.push_back(nullptr);
        }
    }
    return m;
}

// Destroys what a graph read made besides its root.
void free_read(graph_model& m, const void* root)
{
    for (const auto& [id, r] : m.live)
        if (r.ptr() != root)
            r.cls()->destroy(r.ptr());
    m.live.clear();
}

TEST(message_alone, written_as_the_graph_writer_writes_it_under_the_same_id)
{
    const std::uint64_t seed = first_seed();
    std::printf("message_alone seed %llu (TREL_MESSAGE_SEED), %d rounds (TREL_MESSAGE_ROUNDS)\n",
                static_cast<unsigned long long>(seed), rounds());
    std::mt19937_64 random(seed);
    int alone = 0;
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        const made_kinds m = random_kinds(random);
        const std::uint64_t id = 0x1000 + random() % 0xffff;
        const std::string expected = graph_bytes(all_kinds::kmv_class, m.object.get(), id);
        const library_shape shape = shape_of(expected);
        ASSERT_EQ(shape.records == 1 && shape.referred == 0, !m.points);

        write_model model;
        trel::srl_bin w(model);
        std::ostringstream out;
        const bool written = w.externalize_alone(out, all_kinds::kmv_class, m.object.get(), trel::obj_id(id));
        EXPECT_EQ(written, !m.points);
        if (written) {
            ++alone;
            EXPECT_EQ(out.str(), expected);
            EXPECT_EQ(model.asked, 0) << "the model was asked about the object written alone";
        } else {
            EXPECT_TRUE(out.str().empty());
        }
    }
    EXPECT_GT(alone, rounds() / 4);
}

TEST(message_alone, read_as_the_graph_reader_reads_it_and_kept_out_of_the_model)
{
    const std::uint64_t seed = first_seed() + 1;
    std::printf("message_alone seed %llu (TREL_MESSAGE_SEED + 1)\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    int alone = 0;
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        const made_kinds m = random_kinds(random);
        const std::string bytes = graph_bytes(all_kinds::kmv_class, m.object.get(), 0x2000 + random() % 0xffff);
        const library_shape shape = shape_of(bytes);
        const bool one_pointing_nowhere = shape.records == 1 && shape.referred == 0;
        // Mostly whole in the buffer, as a reply that came in one piece.
        const bool trickled = random() % 4 == 0;

        graph_model general;
        trel::srl_bin r1(general);
        std::istringstream in1(bytes);
        void* read1 = nullptr;
        r1.internalize_graph(in1, all_kinds::kmv_class, &read1);
        ASSERT_NE(read1, nullptr);
        std::unique_ptr<all_kinds> by_graph(static_cast<all_kinds*>(read1));

        graph_model model;
        trel::srl_bin r2(model);
        trickle_buf trickle(bytes, 1 + random() % 40);
        std::istringstream whole(bytes);
        std::istream trickled_in(&trickle);
        std::istream& in2 = trickled ? trickled_in : whole;
        void* read2 = nullptr;
        const bool taken_alone = r2.internalize_message(in2, all_kinds::kmv_class, &read2);
        ASSERT_NE(read2, nullptr);
        std::unique_ptr<all_kinds> by_message(static_cast<all_kinds*>(read2));

        if (!trickled) {
            EXPECT_EQ(taken_alone, one_pointing_nowhere);
        } else if (taken_alone) {
            EXPECT_TRUE(one_pointing_nowhere);
        }
        EXPECT_EQ(contents_of(*by_message), contents_of(*by_graph));
        EXPECT_EQ(by_message->ref.object_id(), m.object->ref.object_id());
        // The rest of the stream is left as the graph reader leaves it.
        EXPECT_EQ(in2.peek(), std::char_traits<char>::eof());
        if (taken_alone) {
            ++alone;
            for (const std::string& call : model.calls) {
                EXPECT_TRUE(call != "made" && call != "internalized") << call;
            }
            EXPECT_TRUE(model.live.empty());
        } else {
            EXPECT_FALSE(model.live.empty());
        }
        free_read(general, by_graph.get());
        free_read(model, by_message.get());
    }
    EXPECT_GT(alone, rounds() / 8);
}

// A part's post-read hook refuses a negative value: a message whose owning
// pointer is null points nowhere and is taken alone; one that owns a part is
// read through the model, and its hook still runs.
TEST(message_alone, owning_pointers_and_hooks)
{
    for (const int v : {0, 5, -5}) {
        SCOPED_TRACE(v);
        oslot slot;
        if (v != 0) {
            slot.value = std::make_unique<opart>();
            slot.value->v = v;
        }
        const std::string bytes = graph_bytes(oslot::kmv_class, &slot, 0x3000);
        graph_model model;
        trel::srl_bin r(model);
        std::istringstream in(bytes);
        void* read = nullptr;
        if (v < 0) {
            EXPECT_ANY_THROW(r.internalize_message(in, oslot::kmv_class, &read));
            EXPECT_EQ(read, nullptr);
            continue;
        }
        const bool alone = r.internalize_message(in, oslot::kmv_class, &read);
        ASSERT_NE(read, nullptr);
        std::unique_ptr<oslot> got(static_cast<oslot*>(read));
        EXPECT_EQ(alone, v == 0);
        if (v == 0) {
            EXPECT_EQ(got->value, nullptr);
        } else {
            ASSERT_NE(got->value, nullptr);
            EXPECT_EQ(got->value->v, v);
        }
    }
}

} // namespace
} // namespace srltest
