// Finding fields in stored bodies without building objects, as the field
// indices do: get_node by path, extract_item_count and extract.

#include <gtest/gtest.h>

#include <string>

#include "srl/srl_exceptions.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

// Locates single members inside a stored body and copies them out, without creating the object
// they belong to. The class mixes members of fixed and varying size, so reaching a later one means
// stepping over the strings, sequences and maps before it. The tests share one hand-written body
// that follows the order in which the members are registered; a change to either needs the same
// change in the other. A node is first looked up by path and then passed to extract or
// extract_item_count together with the bytes.
struct indexed {
    std::string title;
    std::vector<int> scores;
    std::map<int, int> pairs;
    int after = 0;
    target* p = nullptr;
    trel::ref<target> r;
    std::wstring w;
    long last = 0;
    point a;
    point b;
    std::vector<std::string> tags;
    static void kmv_class_init(trel::cls<indexed>& c)
    {
        c.member(&indexed::title, "title");
        c.member(&indexed::scores, "scores");
        c.member(&indexed::pairs, "pairs");
        c.member(&indexed::after, "after");
        c.member(&indexed::p, "p");
        c.member(&indexed::r, "r");
        c.member(&indexed::w, "w");
        c.member(&indexed::last, "last");
        c.member(&indexed::a, "a");
        c.member(&indexed::b, "b");
        c.member(&indexed::tags, "tags");
    }
    static inline trel::cls<indexed> kmv_class{"srltest::indexed"};
};

// A body written by hand, field by field.
const std::string body = stored("hello") + le64(3) + le32(10) + le32(20) + le32(30) + le64(1) + le32(1) + le32(2) +
                         le32(77) + le64(5) + le64(6) + le64(2) + bytes({'h', 0, 0, 0, 'i', 0, 0, 0}) +
                         le64(-9) + le32(1) + le32(2) + le32(3) + le32(4) + le64(2) + stored("x") + stored("yz");

// Looks up a path that should match exactly one node. With no match it records a failure and
// returns null, which extract answers with false.
const trel::srl_bin_node* only(const trel::srl_bin_node_class& s, const char* path)
{
    const auto found = s.get_node(path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? nullptr : *found.begin();
}

TEST(extract, get_node_matches_whole_components)
{
    const auto& s = srl_of<indexed>();
    EXPECT_EQ(s.get_node("x").size(), 2u); // a.x and b.x
    EXPECT_EQ(s.get_node("a.x").size(), 1u);
    EXPECT_EQ(s.get_node("srltest::indexed::after").size(), 1u);
    // The end of a member's name is no match: "fter" does not find after, whereas "x" is a whole
    // component of a.x and b.x.
    EXPECT_TRUE(s.get_node("fter").empty());
    EXPECT_TRUE(s.get_node("nothing").empty());
}

TEST(extract, fields_after_strings_and_sequences)
{
    const auto& s = srl_of<indexed>();
    // Checks the hand-written body first: its computed size has to be the full 136 bytes, or the
    // offsets used by the other checks would be off.
    ASSERT_EQ(s.stored_size(body.data(), body.size()).value(), std::int64_t(body.size()));

    int after = 0;
    EXPECT_TRUE(s.extract(only(s, "after"), body.data(), body.size(), &after, 0));
    EXPECT_EQ(after, 77);
    long last = 0;
    EXPECT_TRUE(s.extract(only(s, "last"), body.data(), body.size(), &last, 0));
    EXPECT_EQ(last, -9);
    int bx = 0;
    EXPECT_TRUE(s.extract(only(s, "b.x"), body.data(), body.size(), &bx, 0));
    EXPECT_EQ(bx, 3);
    // Pointers and references are both delivered as object ids, without loading the object they
    // refer to.
    trel::obj_id id;
    EXPECT_TRUE(s.extract(only(s, "p"), body.data(), body.size(), &id, 0));
    EXPECT_EQ(id, trel::obj_id(5));
    // The index 7 makes no difference here: a member that is a single value is delivered whatever
    // index is given.
    EXPECT_TRUE(s.extract(only(s, "r"), body.data(), body.size(), &id, 7));
    EXPECT_EQ(id, trel::obj_id(6));
    std::string title;
    EXPECT_TRUE(s.extract(only(s, "title"), body.data(), body.size(), &title, 0));
    EXPECT_EQ(title, "hello");
    std::wstring w;
    EXPECT_TRUE(s.extract(only(s, "w"), body.data(), body.size(), &w, 0));
    EXPECT_EQ(w, L"hi");
}

TEST(extract, items_of_sequences)
{
    const auto& s = srl_of<indexed>();
    const auto* scores = only(s, "scores");
    EXPECT_EQ(s.extract_item_count(scores, body.data(), body.size()), 3u);
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        EXPECT_TRUE(s.extract(scores, body.data(), body.size(), &v, std::uint64_t(i)));
        EXPECT_EQ(v, 10 * (i + 1));
    }
    int v = 0;
    // Valid indices run from 0 to 2. One past the end gives false and does not throw, unlike a
    // damaged body.
    EXPECT_FALSE(s.extract(scores, body.data(), body.size(), &v, 3));
    // Items of varying size are stepped over one by one.
    const auto* tags = only(s, "tags");
    std::string tag;
    EXPECT_TRUE(s.extract(tags, body.data(), body.size(), &tag, 1));
    EXPECT_EQ(tag, "yz");

    // For a string the count is its number of characters, 5 for "hello"; a single value counts as
    // 1.
    EXPECT_EQ(s.extract_item_count(only(s, "title"), body.data(), body.size()), 5u);
    EXPECT_EQ(s.extract_item_count(only(s, "after"), body.data(), body.size()), 1u);
    // Map entries are counted but not delivered.
    const auto* pairs = only(s, "pairs");
    EXPECT_EQ(s.extract_item_count(pairs, body.data(), body.size()), 1u);
    EXPECT_FALSE(s.extract(pairs, body.data(), body.size(), &v, 0));
}

TEST(extract, nodes_that_are_not_children)
{
    const auto& s = srl_of<indexed>();
    // The node that describes the items inside scores, one level below the member. Items are
    // reached through the node of the sequence with an index; this inner node gives false and a
    // count of 0.
    const auto* item = only(s, "scores")->child_nodes().front();
    int v = 0;
    EXPECT_FALSE(s.extract(item, body.data(), body.size(), &v, 0));
    EXPECT_EQ(s.extract_item_count(item, body.data(), body.size()), 0u);
    EXPECT_FALSE(s.extract(nullptr, body.data(), body.size(), &v, 0));
}

TEST(extract, bodies_that_end_early)
{
    const auto& s = srl_of<indexed>();
    // This member begins at byte 85: 13 for title, 20 for scores, 16 for pairs, 4 for after, 8
    // each for p and r, and 16 for w. A body cut to 70 bytes ends one byte into the count of w,
    // which starts at 69.
    const auto* last = only(s, "last");
    long v = 0;
    // Cut inside the wide string before it: nothing is read past the end.
    EXPECT_THROW(s.extract(last, body.data(), 70, &v, 0), trel::exception_read_failed);
    // A string that claims more characters than follow.
    std::string forged = body;
    // Overwrites the length of title, the first 8 bytes, with 2 to the power 40. Stepping over the
    // title would lead far past the end, so extract has to throw before it gets to last.
    forged.replace(0, 8, le64(std::int64_t(1) << 40));
    EXPECT_THROW(s.extract(last, forged.data(), forged.size(), &v, 0), trel::exception_read_failed);
    // A sequence that claims more items than follow.
    forged = body;
    // The count of scores starts at byte 13, after the 8-byte length and 5 characters of title.
    // 1000 items of 4 bytes need 4000 bytes, but only 115 follow the count.
    forged.replace(13, 8, le64(1000));
    EXPECT_THROW(s.extract_item_count(only(s, "scores"), forged.data(), forged.size()), trel::exception_read_failed);
    EXPECT_THROW(s.stored_size(forged.data(), forged.size()), trel::exception_read_failed);
}

} // namespace
} // namespace srltest
