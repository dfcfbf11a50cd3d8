// Field paths: the parts of a path, the tests between paths, building paths,
// order, and the properties every operation keeps on any short text.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rfx/field_name.h"
#include "rfx/fuzz/field_name_checks.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

using trel::cls_id;
using trel::field_name;
using trel::mbr_id;
using names = std::vector<std::string_view>;

TEST(field_name, parts_of_a_path)
{
    struct row {
        const char* path;
        const char* cls;
        const char* tail;
        const char* member_name;
        names member_names;
        names parent_names;
    };
    // cls() is the text before the first "::", and empty when a dot comes earlier or no "::" is
    // found. tail() drops that one piece with its separator, or else the piece up to the first
    // dot. Thus "P::A::b" gives "P" and "A::b", while "x.B::y.z" gives no class and "B::y.z". The
    // member names leave class qualifiers out.
    const row rows[] = {
        {"A::b.c", "A", "b.c", "c", {"b", "c"}, {"b"}},
        {"P::A::b", "P", "A::b", "b", {"b"}, {}},
        // A qualifier after a member, for a base of an embedded class.
        {"x.B::y.z", "", "B::y.z", "z", {"x", "y", "z"}, {"x", "y"}},
        {"B::y.z", "B", "y.z", "z", {"y", "z"}, {"y"}},
        {"x.B::y", "", "B::y", "y", {"x", "y"}, {"x"}},
        {"x.y", "", "y", "y", {"x", "y"}, {"x"}},
        // One colon is no separator for these.
        {"A:x", "", "", "A:x", {"A:x"}, {}},
        {"A::", "A", "", "", {""}, {}},
        // A piece cut only at a "::" after its first character.
        {"::x.y", "", "x.y", "y", {"::x", "y"}, {"::x"}},
        {"x", "", "", "x", {"x"}, {}},
        {"", "", "", "", {""}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        const field_name p(r.path);
        EXPECT_EQ(p.cls(), cls_id(r.cls));
        EXPECT_EQ(p.tail(), field_name(r.tail));
        EXPECT_EQ(p.member_name(), mbr_id(r.member_name));
        EXPECT_EQ(p.member_name_sv(), r.member_name);
        EXPECT_EQ(p.member_names(), r.member_names);
        // In every row the parents are the member names without the last one, so a path of a
        // single member has none.
        EXPECT_EQ(p.parent_names(), r.parent_names);
    }
    // The tail of the tail.
    EXPECT_EQ(field_name("x.B::y.z").tail().tail(), field_name("y.z"));
}

TEST(field_name, class_qualifiers)
{
    struct row {
        const char* path;
        const char* cls;
        bool qualified;
        const char* tail;
    };
    // tail(c) goes by the length of c: it wants "::" at that offset and returns what follows. With
    // "P::A::b" and "A" the length is 1, "::" stands at offset 1, and the rest from offset 3 is
    // "A::b". With "A::b.c" and "P::A" the length is 4, offset 4 holds a dot, and the result is
    // empty.
    const row rows[] = {
        {"A::b.c", "A", true, "b.c"},
        {"A::b.c", "P::A", false, ""},
        {"P::A::b", "A", false, "A::b"}, // tail(c) does not compare the prefix
        {"P::A::b", "P::A", true, "b"},
        {"A::", "A", true, ""},
        {"A:x", "A", true, ""}, // one colon is enough for the test, not for the tail
        {"AB::x", "A", false, ""},
        {"A", "A", false, ""},
        {"", "A", false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.path << " with " << r.cls);
        const field_name p(r.path);
        EXPECT_EQ(p.has_class_qualifer(cls_id(r.cls)), r.qualified);
        EXPECT_EQ(p.tail(cls_id(r.cls)), field_name(r.tail));
    }
}

TEST(field_name, ownership_and_whole_components)
{
    struct row {
        const char* path;
        const char* other;
        bool owned_by;
        bool same;
    };
    // Ownership needs the other path at the very start and a dot right after it, so "A::b.c" is
    // not owned by "A", nor "x" by itself. The looser is_same accepts the other text anywhere,
    // provided it is bounded by a separator or an end of the path on both sides.
    const row rows[] = {
        {"A::b.c", "A::b", true, true},
        {"P::A::b", "A::b", false, true},
        {"A::b.c", "b", false, true},
        {"A::b.c", "c", false, true},
        {"A::b.c", "A", false, true},
        {"P::A::b", "b", false, true},
        {"P::A::b", "c", false, false},
        {"P::A::b", "A", false, true},
        // Occurrences inside longer names are skipped for a later whole one.
        {"ab.b", "b", false, true},
        {"ab.bc", "b", false, false},
        {"x.y", "x", true, true},
        {"x.yz", "x.y", false, false},
        {"x", "x", false, true},
        {"x::y", "x", false, true},
        {"xx", "x", false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.path << " with " << r.other);
        const field_name p(r.path);
        EXPECT_EQ(p.is_owned_by(field_name(r.other)), r.owned_by);
        EXPECT_EQ(p.is_same(field_name(r.other)), r.same);
    }
}

TEST(field_name, building_paths)
{
    struct row {
        field_name built;
        const char* text;
    };
    // Joining puts a dot between the sides unless the left one is empty or already ends in "::".
    // Adding a class id also appends "::", which is why a member can follow "x.B::" without a dot.
    // A class id on the left is followed by "::" even when the path on the right is empty.
    const row rows[] = {
        {field_name() + mbr_id("x"), "x"},
        {field_name("x") + mbr_id("y"), "x.y"},
        {field_name("A::") + mbr_id("x"), "A::x"},
        {field_name("x") + cls_id("B"), "x.B::"},
        {field_name("x") + cls_id("B") + mbr_id("y"), "x.B::y"},
        {field_name() + cls_id("B"), "B::"},
        {field_name("A::") + cls_id("B"), "A::B::"},
        {cls_id("A") + field_name("x.y"), "A::x.y"},
        {cls_id("P::A") + field_name(), "P::A::"},
        {field_name(cls_id("P::A")), "P::A::"},
        {field_name("x") += field_name("y.z"), "x.y.z"},
        {field_name() += field_name("y"), "y"},
        {field_name("A::") += field_name("y"), "A::y"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.built.text(), r.text);
}

TEST(field_name, order_and_equality_are_those_of_the_texts)
{
    // The qualifier is part of the text, so the same member with and without its class makes two
    // different keys.
    EXPECT_NE(field_name("A::x"), field_name("x"));
    EXPECT_LT(field_name("x"), field_name("x.y"));
    EXPECT_GT(field_name("x.y"), field_name("x"));
    // Capitals sort before small letters in byte order, so 'A' comes before 'a' whatever follows
    // it.
    EXPECT_LT(field_name("A::x"), field_name("a"));
    EXPECT_TRUE(field_name("x") == mbr_id("x"));
    EXPECT_FALSE(field_name("A::x") == mbr_id("x"));

    // Inserted out of order on purpose, so that the order read back comes from the comparison and
    // not from the insertion.
    std::map<field_name, int> by_path{{field_name("x.y"), 2}, {field_name("x"), 1}, {field_name("A::x"), 0}};
    std::string order;
    for (const auto& [path, n] : by_path)
        order += path.text() + ",";
    EXPECT_EQ(order, "A::x,x,x.y,");

    EXPECT_TRUE(field_name::undefined.empty());
    std::ostringstream os;
    os << field_name("x.B::y");
    EXPECT_EQ(os.str(), "x.B::y");
    EXPECT_EQ(static_cast<std::string>(field_name("a.b")), "a.b");
}

TEST(field_name, views_stay_in_the_path_text)
{
    // The path is a named object because the returned views point into its text; views taken from
    // a temporary path would dangle in the loop below.
    const field_name p("x.B::y.z");
    for (std::string_view v : p.member_names()) {
        EXPECT_GE(v.data(), p.text().data());
        EXPECT_LE(v.data() + v.size(), p.text().data() + p.text().size());
    }
    // In "x.B::y.z" the last member starts at offset 7: x, dot, B, two colons, y and dot take up 0
    // to 6.
    EXPECT_EQ(p.member_name_sv().data(), p.text().data() + 7);
}

// Every text of up to five characters over two name characters and the two
// separator characters, against every text of up to three.
TEST(field_name, every_operation_holds_on_all_short_texts)
{
    const std::string alphabet = "ab:.";
    std::vector<std::string> texts{""};
    // Each round extends the texts of the previous length, which lie in [from, to), by one
    // character. The end is read before the loop because the vector grows inside it. The result is
    // 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts, ordered by length.
    for (std::size_t from = 0, length = 1; length <= 5; ++length) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        from = to;
    }
    std::size_t short_count = 0;
    // Counting from the front works because the texts are ordered by length. It stops at 1 + 4 +
    // 16 + 64 = 85, which makes 1365 * 85 = 116025 pairs.
    while (short_count < texts.size() && texts[short_count].size() <= 3)
        ++short_count;
    for (const std::string& t : texts)
        for (std::size_t j = 0; j < short_count; ++j) {
            // The check returns a text saying what failed, and an empty one when the pair keeps
            // every property it tests. The fatal assertion stops at the first bad pair, so one
            // fault does not print thousands of messages.
            const std::string broken = rfx_fuzz::check_field_name(t, texts[j]);
            ASSERT_EQ(broken, "") << "path \"" << t << "\" with \"" << texts[j] << "\"";
        }
}

} // namespace
} // namespace rfx_test
