// Type description sets: lookups through the static table, merging
// assignment, moving, equality and find_or_init.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rfx/tests/desc_classes.h"

namespace {

using trel::cls_id;
using trel::type_desc;
using trel::type_desc_set;

// Builds a class description with a single trel::sint32 member. Two results with the same id can
// be told apart by version or by member name, which the merge and equality tests rely on.
std::unique_ptr<trel::type_desc_class> cls_desc(const char* id, unsigned version = 0, const char* member = "m")
{
    auto c = std::make_unique<trel::type_desc_class>(cls_id(id), trel::cls_version(version));
    c->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id(member)));
    return c;
}

// Collects the ids in iteration order, so a comparison with a vector checks the order of the set
// as well as its content.
std::vector<std::string> set_ids_of(const type_desc_set& s)
{
    std::vector<std::string> ids;
    for (const auto& [id, d] : s)
        ids.push_back(id.text());
    return ids;
}

TEST(TypeDescSet, EmptySetFindsBuiltInsOnly)
{
    const type_desc_set set;
    // The lookup falls through to the static table. The size and the iteration below cover own
    // entries only, so they still report an empty set.
    const type_desc* d = set.find("trel::sint32");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id().text(), "trel::sint32");
    EXPECT_EQ(set.size(), 0u);
    EXPECT_TRUE(set.begin() == set.end());
    EXPECT_EQ(set.find("app::Nothing"), nullptr);
    // The id is known, but its description is not a class, so the class lookup gives null instead
    // of a wrongly cast pointer.
    EXPECT_EQ(set.find_class("trel::sint32"), nullptr);
}

TEST(TypeDescSet, OwnEntryWithABuiltInIdIsShadowed)
{
    type_desc_set set;
    // A plain type_desc answers false to is_primitive() and the built-in answers true, so the
    // answer shows which of the two a lookup returned. The own entry is stored but can be reached
    // only by iteration.
    set.add(std::make_unique<type_desc>(cls_id("trel::sint32")));
    EXPECT_TRUE(set.find("trel::sint32")->is_primitive());
    ASSERT_EQ(set.size(), 1u);
    EXPECT_FALSE(set.begin()->second->is_primitive());
}

TEST(TypeDescSet, FindClassOnlyYieldsClasses)
{
    type_desc_set set;
    // The item type app::X has no description yet; adding a sequence does not require one.
    set.add(std::make_unique<trel::type_desc_sequence>(cls_id("trel::sequence<app::X>"), cls_id("app::X")));
    set.add(cls_desc("app::X"));
    EXPECT_NE(set.find("trel::sequence<app::X>"), nullptr);
    EXPECT_EQ(set.find_class("trel::sequence<app::X>"), nullptr);
    ASSERT_NE(set.find_class("app::X"), nullptr);
    EXPECT_EQ(set.find_class_nc("app::X"), set.find_class("app::X"));
}

TEST(TypeDescSet, AddReplacesTheEntryWithTheSameId)
{
    type_desc_set set;
    set.add(cls_desc("app::X", 1));
    set.add(cls_desc("app::X", 2));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.find("app::X")->version(), trel::cls_version(2));
    // Adding the description already held keeps it.
    auto again = std::unique_ptr<type_desc>(set.find_nc("app::X"));
    // Here again and the set both own the same object. add() has to notice that the pointer is the
    // one it holds, because freeing the old entry first would leave it storing a dangling pointer.
    set.add(std::move(again));
    EXPECT_EQ(set.find("app::X")->version(), trel::cls_version(2));
    // A null description is ignored and creates no entry.
    set.add(nullptr);
    EXPECT_EQ(set.size(), 1u);
}

TEST(TypeDescSet, AssignmentMerges)
{
    type_desc_set target;
    target.add(cls_desc("a", 1));
    target.add(cls_desc("b", 1));
    type_desc_set source;
    source.add(cls_desc("b", 2));
    source.add(cls_desc("c", 2));

    // Assignment keeps what only the target has and lets the source win on a clash: a stays at
    // version 1, b goes from 1 to 2, and c is added.
    target = source;
    EXPECT_EQ(set_ids_of(target), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(target.find("a")->version(), trel::cls_version(1));
    EXPECT_EQ(target.find("b")->version(), trel::cls_version(2));
    // Clones, not the source's own descriptions.
    EXPECT_NE(target.find("b"), source.find("b"));
    EXPECT_EQ(source.size(), 2u);

    const type_desc_set before(target);
    // Since assignment merges, assigning an empty set removes nothing. It cannot be used to clear
    // a set.
    target = type_desc_set();
    EXPECT_EQ(target, before);
    const type_desc_set& self = target;
    // Self-assignment must not free an entry while cloning it.
    target = self;
    EXPECT_EQ(target, before);
}

TEST(TypeDescSet, AddingASetKeepsOwnEntriesAndEmptiesTheSource)
{
    type_desc_set target;
    target.add(cls_desc("a", 1));
    target.add(cls_desc("b", 1));
    type_desc_set source;
    source.add(cls_desc("b", 2));
    source.add(cls_desc("c", 2));
    // Remembered so that the check after the merge can tell a transferred object from a clone.
    const type_desc* c = source.find("c");

    // On a clash add() favours the target, the opposite of assignment: b stays at version 1. The
    // source ends up empty, so its losing b is gone too, while c changes owner without being
    // copied.
    target.add(std::move(source));
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(set_ids_of(target), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(target.find("b")->version(), trel::cls_version(1));
    EXPECT_EQ(target.find("c"), c);

    // Adding a set to itself must not empty it, although a moved-in source is normally emptied.
    target.add(std::move(target));
    EXPECT_EQ(target.size(), 3u);
}

TEST(TypeDescSet, MoveLeavesTheSourceEmpty)
{
    type_desc_set source;
    source.add(cls_desc("a"));
    const type_desc* a = source.find("a");
    // The description keeps its address across the move, so pointers obtained from find() earlier
    // remain usable while the new set lives.
    type_desc_set moved(std::move(source));
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(moved.find("a"), a);
}

TEST(TypeDescSet, Equality)
{
    type_desc_set one;
    one.add(cls_desc("a"));
    one.add(std::make_unique<trel::type_desc_sequence>(cls_id("trel::sequence<a>"), cls_id("a")));
    const type_desc_set copy(one);
    EXPECT_EQ(copy, one);
    // The sets are equal by content, yet the copy owns descriptions of its own.
    EXPECT_NE(copy.find("a"), one.find("a"));

    // Members differing only in their serializer ids.
    type_desc_set with_srl;
    {
        auto c = std::make_unique<trel::type_desc_class>(cls_id("a"), trel::cls_version(0));
        std::array<std::uint8_t, 32> bytes{};
        bytes[0] = 1;
        // A minimal member whose only use is to reach the class_member constructor that takes a
        // serializer id. Its name "m" and the descriptor of int give the same name and type as the
        // member made by cls_desc().
        struct member : trel::mbr_base {
            member() : mbr_base("m") {}
            const trel::cls_base& get_cls() const override { return trel::cls_reg::get_cls<int>(); }
            const void* get_const_ptr(const void* o) const override { return o; }
            void* get_ptr(void* o) const override { return o; }
        } m;
        c->add_member(std::make_unique<trel::class_member>(trel::srl_id(bytes), m));
        with_srl.add(std::move(c));
        with_srl.add(std::make_unique<trel::type_desc_sequence>(cls_id("trel::sequence<a>"), cls_id("a")));
    }
    EXPECT_EQ(with_srl, one);

    type_desc_set fewer;
    fewer.add(cls_desc("a"));
    EXPECT_NE(fewer, one);
    // Ids and entry count match those of one; only the member name differs, "n" against "m".
    // Equality therefore has to compare the descriptions and not just the keys.
    type_desc_set other_member;
    other_member.add(cls_desc("a", 0, "n"));
    other_member.add(std::make_unique<trel::type_desc_sequence>(cls_id("trel::sequence<a>"), cls_id("a")));
    EXPECT_NE(other_member, one);
}

TEST(TypeDescSet, CopyKeepsEntriesThatDoNotClone)
{
    // Only outside data names the plain root; a copy keeps such an entry.
    type_desc_set set;
    set.add(std::make_unique<type_desc>(cls_id("trel::type_desc")));
    set.add(std::make_unique<trel::type_desc_primitive>(cls_id("app::prim")));
    // clone() returns null for both of these kinds, so a copy built from clones alone would lose
    // the entries or hold null pointers.
    const type_desc_set copy(set);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy, set);
    EXPECT_TRUE(copy.find("app::prim")->is_primitive());
    type_desc_set merged;
    merged = set;
    EXPECT_EQ(merged, set);
}

TEST(TypeDescSet, FindOrInitWithDescriptors)
{
    type_desc_set set;
    const auto& vec = trel::cls_reg::get_cls<std::vector<int>>();
    // The first call creates the sequence description and stores it in the set; the second finds
    // it there and returns the same pointer.
    const type_desc* first = set.find_or_init(vec);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id().text(), "trel::sequence<trel::sint32>");
    const type_desc* second = set.find_or_init(vec);
    EXPECT_EQ(second, first);
    EXPECT_EQ(set.size(), 1u);

    // Built-ins come from the static table and are not added.
    EXPECT_EQ(set.find_or_init(trel::cls_reg::get_cls<std::string>()), set.find("trel::string"));
    EXPECT_EQ(set.size(), 1u);

    // A class is never made here.
    EXPECT_EQ(set.find_or_init(desc_test::X::kmv_class), nullptr);
    EXPECT_EQ(set.size(), 1u);
    // Once the class description has been added by hand, the same descriptor leads to it.
    set.add(cls_desc("desc_test::X"));
    EXPECT_EQ(set.find_or_init(desc_test::X::kmv_class), set.find("desc_test::X"));

    // An obj_ref holder has no description.
    EXPECT_EQ(set.find_or_init(trel::cls_reg::get_cls<trel::obj_ref>()), nullptr);

    // Unlike a class, a pointer type is described on demand.
    const type_desc* ptr = set.find_or_init(trel::cls_reg::get_cls<desc_test::X*>());
    ASSERT_NE(ptr, nullptr);
    EXPECT_TRUE(ptr->is_pointer());
    EXPECT_EQ(ptr->id().text(), "desc_test::X*");
    // The three entries are the sequence, desc_test::X and desc_test::X*. The string and the
    // obj_ref lookups added none.
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
