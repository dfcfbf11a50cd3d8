// The client-visible record of a stored object's data: its reflected member
// table, its binary form (which keeps the fields in declaration order, unlike
// the member table) and a round trip through the binary serializer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "server/types/object_meta_data.h"
#include "srl/bin/srl_bin.h"

namespace {

using trel::obj_id;
using trel::object_meta_data;
using trel::time_point;

// Callers pass unsigned constants whose top bit is clear, so the conversion to long long keeps
// every bit and the same word can be searched for in the serialized bytes.
time_point at_ns(long long ns) { return time_point(std::chrono::nanoseconds(ns)); }

// Each time and the transaction number repeats one byte eight times, so its pattern reads the same
// in either byte order, and each uses a different byte, so a hit tells which field was found.
object_meta_data sample()
{
    std::vector<obj_id> refs{obj_id(0x11), obj_id(0x22), obj_id(0x33)};
    return object_meta_data(obj_id(0x0102030405060708ULL), trel::cls_id("app::Thing"), trel::obj_version(7),
                            trel::obj_version(6), at_ns(0x1A1A1A1A1A1A1A1AULL), at_ns(0x2B2B2B2B2B2B2B2BULL),
                            at_ns(0x3C3C3C3C3C3C3C3CULL), at_ns(0x4D4D4D4D4D4D4D4DULL), 0x5E5E5E5E5E5E5E5EULL, true,
                            std::move(refs));
}

std::string write_graph(const object_meta_data& m)
{
    // A fresh serializer for each call keeps state from one graph out of the next.
    trel::srl_bin s;
    std::ostringstream os;
    s.externalize_graph(os, object_meta_data::kmv_class, &m);
    return os.str();
}

object_meta_data read_graph(const std::string& bytes)
{
    trel::srl_bin s;
    std::istringstream is(bytes);
    void* out = nullptr;
    s.internalize_graph(is, object_meta_data::kmv_class, &out);
    // The graph comes back as an untyped pointer. The cast holds because the class passed in is
    // that of object_meta_data, and the unique_ptr frees the object once the copy is returned.
    std::unique_ptr<object_meta_data> back(static_cast<object_meta_data*>(out));
    return *back;
}

std::size_t find_word(const std::string& bytes, unsigned long long word)
{
    char pattern[8];
    // The word is copied in the host's byte order, and the explicit length of 8 below keeps zero
    // bytes in the pattern.
    std::memcpy(pattern, &word, 8);
    return bytes.find(std::string(pattern, 8));
}

TEST(ObjectMetaData, MemberTableListsTransactionAndDeletedBeforeTheTimes)
{
    std::vector<std::string> names;
    for (const auto* m : object_meta_data::kmv_class.get_members())
        names.push_back(m->name().text());
    const std::vector<std::string> expected{"_id",     "_cls_id", "_version", "_stored_version", "_mtxid", "_deleted",
                                            "_atime", "_ctime",  "_mtime",   "_dtime",          "_referenced_objects"};
    // Comparing whole vectors makes a missing, an additional or a moved member fail alike.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(object_meta_data::kmv_class.clsid(), trel::cls_id("trel::object_meta_data"));
}

TEST(ObjectMetaData, BinaryRoundTripKeepsEveryFieldAndBodyFollowsDeclarationOrder)
{
    struct round_case {
        const char* name;
        object_meta_data value;
    };
    const std::vector<round_case> cases = {{"default", object_meta_data()}, {"all fields set", sample()}};
    for (const round_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = write_graph(c.value);
        EXPECT_EQ(read_graph(bytes), c.value);
    }
    EXPECT_EQ(static_cast<std::string>(object_meta_data()._id), "0000000000000000");

    // In the body the four times come before the transaction number.
    const std::string bytes = write_graph(sample());
    const std::size_t atime = find_word(bytes, 0x1A1A1A1A1A1A1A1AULL);
    const std::size_t dtime = find_word(bytes, 0x4D4D4D4D4D4D4D4DULL);
    const std::size_t mtxid = find_word(bytes, 0x5E5E5E5E5E5E5E5EULL);
    // A word that was not found yields npos, the largest size_t, so the test stops here before
    // using such an offset.
    ASSERT_NE(atime, std::string::npos);
    ASSERT_NE(mtxid, std::string::npos);
    EXPECT_LT(atime, dtime);
    // A time fills eight bytes, so the transaction number must follow the last one with nothing
    // between: a _dtime at offset 60 puts _mtxid at 68.
    EXPECT_EQ(mtxid, dtime + 8);
}

TEST(ObjectMetaData, ConstructorTakesTheIdListOver)
{
    std::vector<obj_id> refs{obj_id(1), obj_id(2), obj_id(3)};
    const object_meta_data m(obj_id(9), trel::cls_id("a::B"), trel::obj_version(1), trel::obj_version(1), {}, {},
                             {}, {}, 4, false, std::move(refs));
    // A constructor that copied the list would leave three ids here; only taking over the vector's
    // storage empties it.
    EXPECT_TRUE(refs.empty());
    EXPECT_EQ(m._referenced_objects.size(), 3u);
    EXPECT_EQ(m._mtxid, 4u);
}

} // namespace
