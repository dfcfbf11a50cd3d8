// The bytes of bodies and of the serializer nodes' own stored form. Stored
// data and peers depend on every byte, and the order of an object's leaves
// is their order in memory: a reordered member declaration shows here.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_ref.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

using trel::cls_reg;

// One member of each container kind, so a single body shows how each is stored when empty. Four
// members at eight bytes apiece give the 32 bytes the test below expects.
struct containers {
    std::list<int> l;
    std::set<int> s;
    std::map<int, int> m;
    std::vector<std::string> v;
    static void kmv_class_init(trel::cls<containers>& c)
    {
        c.member(&containers::l, "l");
        c.member(&containers::s, "s");
        c.member(&containers::m, "m");
        c.member(&containers::v, "v");
    }
    static inline trel::cls<containers> kmv_class{"srltest::containers"};
};

TEST(golden_bytes, vector_of_three_ints)
{
    ints i;
    i.values = {1, 2, 3};
    // An eight-byte count, low byte first, then the elements with nothing between them: 8 for the
    // count and 3 * 4 for the ints make the 20 bytes that storage_size must also report.
    const std::string expected = bytes({3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    EXPECT_EQ(body_of(srl_of<ints>(), &i), expected);
    EXPECT_EQ(srl_of<ints>().storage_size(&i).value(), 20);

    ints back;
    read_all(srl_of<ints>(), expected, &back);
    EXPECT_EQ(back.values, i.values);
}

TEST(golden_bytes, every_empty_container_is_eight_zero_bytes)
{
    containers c;
    EXPECT_EQ(body_of(srl_of<containers>(), &c), std::string(32, '\0'));
    containers back;
    // Filled beforehand on purpose: with an empty list here, a reader that skipped a zero count
    // without clearing the list would still pass.
    back.l = {9};
    read_all(srl_of<containers>(), std::string(32, '\0'), &back);
    // What the list held before is replaced.
    EXPECT_TRUE(back.l.empty());
    EXPECT_TRUE(back.s.empty());
}

TEST(golden_bytes, narrow_and_wide_strings)
{
    texts t;
    t.narrow = "abc";
    t.wide = L"abc";
    // The count in front of a string is in characters, not bytes. L"abc" is stored as 3 followed
    // by 12 bytes, four to a character, so the expectation holds only where wchar_t is four bytes
    // wide and little-endian.
    const std::string expected = le64(3) + "abc" + le64(3) + bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0});
    EXPECT_EQ(body_of(srl_of<texts>(), &t), expected);

    texts back;
    // Longer than the stored text, so a reader that overwrote characters without shortening the
    // string would leave a visible tail.
    back.narrow = "something longer";
    read_all(srl_of<texts>(), expected, &back);
    EXPECT_EQ(back.narrow, "abc");
    EXPECT_EQ(back.wide, L"abc");

    texts empty;
    EXPECT_EQ(body_of(srl_of<texts>(), &empty), std::string(16, '\0'));
}

TEST(golden_bytes, null_pointer_is_eight_zero_bytes)
{
    target t;
    t.v = 7;
    // The body is 12 bytes, four for v and eight for the pointer; padding the compiler may put
    // between the two members in memory is not written.
    EXPECT_EQ(body_of(srl_of<target>(), &t), le32(7) + std::string(8, '\0'));

    id_model model;
    trel::srl_bin_priv priv(&model);
    target back;
    // Starts out non-null, so the nullptr check below proves that the reader assigns the field and
    // does not merely leave it alone.
    back.next = &back;
    read_body(srl_of<target>(), le32(7) + std::string(8, '\0'), &back, priv);
    EXPECT_EQ(back.next, nullptr);
    // A null id is settled on the spot: nothing is queued for later resolving and the model
    // records no pointer read.
    EXPECT_TRUE(priv.int_queue().empty());
    EXPECT_TRUE(model.pointers_read.empty());
}

TEST(golden_bytes, every_leaf_kind_in_member_order)
{
    target t1, t2;
    all_kinds a;
    a.flag = true;
    a.count = -2;
    a.ratio = 0.5;
    a.name = "n";
    a.numbers = {7};
    a.words = {"x", "yz"};
    // Given out of order on purpose: the expected bytes have {1, 2} before {3, 4}.
    a.points = {{3, 4}, {1, 2}};
    a.names = {{5, "e"}};
    a.ptr = &t1;
    a.ref = trel::ref<target>(trel::obj_id(0x1122));
    a.at = {8, 9};
    // The model numbers objects as they are first met. a.ptr comes earlier in the body, so t1 is
    // already 1 when this vector is written; t2 becomes 2, and the three entries are stored as 2,
    // 0, 1.
    a.targets = {&t2, nullptr, &t1};

    id_model model;
    const std::string body = body_of(srl_of<all_kinds>(), &a, &model);
    // Containers and strings carry a count, while the two numbers of a.at follow each other
    // without one. The ref is stored as its own id, 0x1122, and takes no number from the model.
    const std::string expected = bytes({1}) + le32(-2) + le(0.5) + stored("n") + le64(1) + le32(7) + le64(2) +
                                 stored("x") + stored("yz") + le64(2) + le32(1) + le32(2) + le32(3) + le32(4) +
                                 le64(1) + le32(5) + stored("e") + le64(1) + le64(0x1122) + le32(8) + le32(9) +
                                 le64(3) + le64(2) + le64(0) + le64(1);
    EXPECT_EQ(body, expected);

    // A fresh model, so that the sizing pass cannot lean on ids handed out while the body was
    // written.
    id_model pre_model;
    trel::srl_bin_priv priv(&pre_model);
    trel::ptr_targets referred;
    auto out = std::inserter(referred, referred.begin());
    EXPECT_EQ(srl_of<all_kinds>().pre_ext(priv, out, &a).value(), std::int64_t(expected.size()));
    // The null entry in targets and the ref add nothing to this set; only real pointers count as
    // referred objects.
    EXPECT_EQ(referred.finish().size(), 2u); // t1 once, t2
    EXPECT_EQ(srl_of<all_kinds>().storage_size(&a).value(), std::int64_t(expected.size()));
    // Here the length is found from the bytes alone, without an object, so it must agree with the
    // two sizes computed from a.
    EXPECT_EQ(srl_of<all_kinds>().stored_size(body.data(), body.size()).value(), std::int64_t(body.size()));

    // Read back: pointers resolve to the objects registered under their ids.
    model.put(trel::obj_id(1), trel::obj_ref(target::kmv_class, &t1));
    model.put(trel::obj_id(2), trel::obj_ref(target::kmv_class, &t2));
    all_kinds back;
    read_all(srl_of<all_kinds>(), body, &back, &model);
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.count, -2);
    EXPECT_EQ(back.ratio, 0.5);
    EXPECT_EQ(back.name, "n");
    EXPECT_EQ(back.numbers, a.numbers);
    EXPECT_EQ(back.words, a.words);
    EXPECT_EQ(back.points, a.points);
    EXPECT_EQ(back.names, a.names);
    EXPECT_EQ(back.ptr, &t1);
    // No object was registered under 0x1122, yet the read succeeds: a ref comes back as an id and
    // need not be resolved, unlike a pointer.
    EXPECT_EQ(back.ref.object_id(), trel::obj_id(0x1122));
    EXPECT_EQ(back.at, a.at);
    EXPECT_EQ(back.targets, a.targets);
}

// The serializer ids of two classes, computed with an independent SHA-256 of
// the same chain (no step of them has the length the padding rule changes).
TEST(golden_bytes, serializer_ids_of_two_classes)
{
    EXPECT_EQ(static_cast<std::string>(srl_of<target>().id()),
              "a4c797ae17ece33248b0da7f599a6ed2451cc7ad53cfd0e3362791a2e605678b");
    EXPECT_EQ(static_cast<std::string>(srl_of<ints>().id()),
              "cf98ab0983cda55967ec4f5c0559fead0d91eabad9c80888d337b95a485f37e6");
}

// The stored form of each node class: the four base members in order, then
// those of the kind.
TEST(golden_bytes, serializer_nodes_as_objects)
{
    // Three eight-byte zeros and a four-byte one, 28 bytes. The second and third zeros are the
    // lengths of the empty path and class name, which the base lambda below replaces with real
    // strings.
    const std::string empty_base = le64(0) + le64(0) + le64(0) + le32(0);
    trel::srl_bin_node plain;
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node::kmv_class), &plain), empty_base);

    auto base = [](const std::string& path, const std::string& cls) {
        return le64(0) + stored(path) + stored(cls) + le32(0);
    };

    // The serializer of target: its two children are written as pointers.
    const trel::srl_bin_node_class& s = srl_of<target>();
    id_model model;
    const std::string sbody = body_of(srl_of(trel::srl_bin_node_class::kmv_class), &s, &model);
    std::string id_bytes(reinterpret_cast<const char*>(s.id().bytes()), 32);
    // A serializer at the top has an empty path. The two children follow as a count and the ids 1
    // and 2, and the 32 id bytes come last, raw and without a length. They are taken from s
    // itself, so this checks their place; their value is pinned by the test above.
    EXPECT_EQ(sbody, base("", "srltest::target") + le64(2) + le64(1) + le64(2) + bytes({1, 1}) + id_bytes);

    const auto* v = s.nodes()[0];
    // A primitive node adds one 64-bit number to the base, whereas the pointer node below adds
    // nothing.
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_primitive::kmv_class), v),
              base("srltest::target::v", "trel::sint32") + le64(4));
    const auto* next = s.nodes()[1];
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_ptr::kmv_class), next),
              base("srltest::target::next", "srltest::target*"));

    const auto& seq = *srl_of<ints>().nodes()[0];
    // Each body gets its own model so that child ids start at 1 again; sharing one would make the
    // expected bytes depend on the order of the checks.
    id_model seq_model;
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_sequence::kmv_class), &seq, &seq_model),
              base("srltest::ints::values", "std::vector<trel::sint32 >") + le64(1) + le64(1) + bytes({1, 0}));

    const trel::srl_bin_node_class& k = srl_of<all_kinds>();
    // Indexes into nodes() follow the member order of all_kinds, counted from zero: name is 3,
    // names is 7, ref is 9. Adding or moving a member there shifts them.
    const auto& map = *k.nodes()[7];
    id_model map_model;
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_map::kmv_class), &map, &map_model),
              base("srltest::all_kinds::names", "std::map<trel::sint32, trel::string >") + le64(1) + le64(1) +
                  le64(1) + le64(2) + bytes({1, 0, 0, 0}));
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_ref::kmv_class), k.nodes()[9]),
              base("srltest::all_kinds::ref", "trel::ref<srltest::target>"));
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_string<std::string>::kmv_class), k.nodes()[3]),
              base("srltest::all_kinds::name", "trel::string"));
    EXPECT_EQ(body_of(srl_of(trel::srl_bin_node_string<std::wstring>::kmv_class), srl_of<texts>().nodes()[1]),
              base("srltest::texts::wide", "trel::wstring"));
}

TEST(golden_bytes, class_ids_of_the_node_classes)
{
    EXPECT_EQ(trel::srl_bin_node::kmv_class.clsid().text(), "trel::srl_bin_node");
    EXPECT_EQ(trel::srl_bin_node_class::kmv_class.clsid().text(), "trel::srl_bin_node_class");
    EXPECT_EQ(trel::srl_bin_node_primitive::kmv_class.clsid().text(), "trel::srl_bin_node_primitive");
    // The id spells out the template argument as std::string, although the node stored for a
    // string member names its class trel::string.
    EXPECT_EQ(trel::srl_bin_node_string<std::string>::kmv_class.clsid().text(),
              "trel::srl_bin_node_string<std::string>");
    EXPECT_EQ(trel::srl_bin_node_string<std::wstring>::kmv_class.clsid().text(),
              "trel::srl_bin_node_string<std::wstring>");
    EXPECT_EQ(trel::srl_bin_node_sequence::kmv_class.clsid().text(), "trel::srl_bin_node_sequence");
    EXPECT_EQ(trel::srl_bin_node_map::kmv_class.clsid().text(), "trel::srl_bin_node_map");
    EXPECT_EQ(trel::srl_bin_node_ptr::kmv_class.clsid().text(), "trel::srl_bin_node_ptr");
    EXPECT_EQ(trel::srl_bin_node_ref::kmv_class.clsid().text(), "trel::srl_bin_node_ref");
    // The class serializer's children are a vector of node pointers.
    const auto& nodes = srl_of(trel::srl_bin_node_class::kmv_class).nodes();
    bool found = false;
    // Only the presence of such a child is required, not its position, but the text must match
    // exactly, including the space before the closing bracket.
    for (const auto* n : nodes)
        found = found || n->class_id().text() == "std::vector<trel::srl_bin_node* >";
    EXPECT_TRUE(found);
}

} // namespace
} // namespace srltest
