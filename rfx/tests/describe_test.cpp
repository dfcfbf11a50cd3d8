// Describing registered classes with everything they use, and the rule for
// containers of containers.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/tests/desc_classes.h"
#include "rfx/types/type_desc_containers.h"

namespace desc_test {

// A fixed-size array, then a pointer.
struct placed {
    // Three one-byte items end at offset 3, so the pointer that follows needs padding before it.
    // The layout test below relies on this: it expects the items at 0, 1 and 2 and the pointer at
    // 8.
    char code[3] = {};
    X* px = nullptr;
    static void kmv_class_init(trel::cls<placed>& c)
    {
        // The strings given here are the names the layout test looks up with field_name, so
        // renaming one means changing the lookup as well.
        c.member(&placed::code, "code");
        c.member(&placed::px, "px");
    }
    // The text is the class id under which the description is stored, and find_class in the layout
    // test must use the same spelling. Being inline, the static member is defined here in the
    // class and needs no definition elsewhere.
    static inline trel::cls<placed> kmv_class{"desc_test::placed"};
};

} // namespace desc_test

namespace {

using namespace desc_test;
using trel::cls_id;
using trel::type_desc_class;
using trel::type_desc_set;

// Flattens a set to the texts of its ids, in the order the set iterates. The expected lists are
// therefore written in byte order of the texts: "X*" comes before "XB" because '*' sorts before
// 'B', and "XB" before "uses" because capitals sort before small letters.
std::vector<std::string> ids_of(const type_desc_set& s)
{
    std::vector<std::string> ids;
    for (const auto& [id, d] : s)
        ids.push_back(id.text());
    return ids;
}

TEST(Describe, ClassWithEverythingItUses)
{
    const type_desc_set set = type_desc_class::create_type_desc_set_for_class(uses::kmv_class);
    // The class, its containers with their parts, X with its base and list,
    // the pointer to X and the reference to Y; Y itself is reachable only
    // through the reference and is not described.
    EXPECT_EQ(ids_of(set), (std::vector<std::string>{
                               "desc_test::X",
                               "desc_test::X*",
                               "desc_test::XB",
                               "desc_test::uses",
                               "trel::map<trel::string, desc_test::X>",
                               "trel::ref<desc_test::Y>",
                               "trel::sequence<trel::string>",
                           }));

    const type_desc_class* c = set.find_class("desc_test::uses");
    // A fatal check, because c is dereferenced from the next line on. The same pattern guards the
    // pointers and counts used further down.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->version(), trel::cls_version(0));
    EXPECT_EQ(c->base_begin(), c->base_end());
    struct member_row {
        const char* name;
        const char* type;
    };
    // Rows stand in the order in which the description lists the members, since the loop below
    // walks both in step and does not search by name.
    const member_row rows[] = {
        {"n", "trel::sint32"},
        {"words", "trel::sequence<trel::string>"},
        {"xs", "trel::map<trel::string, desc_test::X>"},
        {"px", "desc_test::X*"},
        {"ry", "trel::ref<desc_test::Y>"},
    };
    // The loop over the rows advances m without comparing it to mbr_end(), so equal counts have to
    // be established first. With a member missing, the last step would read past the end.
    ASSERT_EQ(c->mbr_end() - c->mbr_begin(), static_cast<long>(std::size(rows)));
    auto m = c->mbr_begin();
    for (const member_row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ((*m)->name().text(), r.name);
        EXPECT_EQ((*m)->type().text(), r.type);
        EXPECT_EQ((*m)->type_version(), trel::cls_version(0));
        EXPECT_EQ((*m)->serializer_id(), trel::srl_id());
        ++m;
    }

    // The cast to a reference throws std::bad_cast when the description is of another kind, so a
    // wrong kind ends the test here and is not read as a map.
    const auto& map = dynamic_cast<const trel::type_desc_map&>(*set.find("trel::map<trel::string, desc_test::X>"));
    EXPECT_EQ(map.key_type().text(), "trel::string");
    EXPECT_EQ(map.value_type().text(), "desc_test::X");
    // The reference description still names Y as its target although Y has no description in this
    // set. A reader gets the id of the target without getting its members.
    const auto& ref = dynamic_cast<const trel::type_desc_smartref&>(*set.find("trel::ref<desc_test::Y>"));
    EXPECT_EQ(ref.pointed_to_type().text(), "desc_test::Y");
    const auto& ptr = dynamic_cast<const trel::type_desc_pointer&>(*set.find("desc_test::X*"));
    EXPECT_EQ(ptr.pointed_to_type().text(), "desc_test::X");

    const type_desc_class* x = set.find_class("desc_test::X");
    ASSERT_NE(x, nullptr);
    // The base list is counted before its first entry is dereferenced.
    ASSERT_EQ(x->base_end() - x->base_begin(), 1);
    EXPECT_EQ((*x->base_begin())->type().text(), "desc_test::XB");
    // The list of strings shares the sequence description of the vector.
    EXPECT_EQ((*x->mbr_begin())->type().text(), "trel::sequence<trel::string>");
}

// Both classes lead back to themselves, one through a pointer and one through a container. A walk
// that entered a class again each time it met its id would not return from these calls.
TEST(Describe, CyclesEnd)
{
    // Through its own raw pointer: the class and the pointer only.
    EXPECT_EQ(ids_of(type_desc_class::create_type_desc_set_for_class(self_ptr::kmv_class)),
              (std::vector<std::string>{"desc_test::self_ptr", "desc_test::self_ptr*"}));
    // Holding a vector of itself: described once.
    EXPECT_EQ(ids_of(type_desc_class::create_type_desc_set_for_class(tree::kmv_class)),
              (std::vector<std::string>{"desc_test::tree", "trel::sequence<desc_test::tree>"}));
}

TEST(Describe, VersionsOfBasesAndMembers)
{
    const type_desc_set set = type_desc_class::create_type_desc_set_for_class(versioned::kmv_class);
    // Establishes that the class itself is at version 3, so that the 0 expected of its description
    // below cannot come from a class that was never given a version.
    ASSERT_EQ(versioned::kmv_class.get_version(), trel::cls_version(3));
    const type_desc_class* c = set.find_class("desc_test::versioned");
    ASSERT_NE(c, nullptr);
    // The described class is at the base version; its parts carry their
    // current versions.
    EXPECT_EQ(c->version(), trel::cls_version(0));
    ASSERT_EQ(c->base_end() - c->base_begin(), 1);
    EXPECT_EQ((*c->base_begin())->type().text(), "desc_test::v_base");
    EXPECT_EQ((*c->base_begin())->type_version(), trel::cls_version(2));
    ASSERT_EQ(c->mbr_end() - c->mbr_begin(), 2);
    EXPECT_EQ((*c->mbr_begin())->type_version(), trel::cls_version(5));
    EXPECT_EQ((*(c->mbr_begin() + 1))->type_version(), trel::cls_version(0));
    // The description of a part is at version 0 as well. Current versions stand in the base and
    // member entries that refer to a class, not in the description of the class referred to.
    EXPECT_EQ(set.find_class("desc_test::v_part")->version(), trel::cls_version(0));
}

TEST(Describe, MemberWithAGivenSerializerId)
{
    std::array<std::uint8_t, 32> bytes{};
    // One byte is set so that the id differs from the default one that the member built without an
    // id is expected to report.
    bytes[31] = 0xab;
    const trel::srl_id id(bytes);
    const trel::mbr_base& member = *versioned::kmv_class.get_member("part");
    const trel::class_member with(id, member);
    const trel::class_member without(member);
    EXPECT_EQ(with.serializer_id(), id);
    EXPECT_EQ(without.serializer_id(), trel::srl_id());
    EXPECT_EQ(with.name().text(), "part");
    EXPECT_EQ(with.type().text(), "desc_test::v_part");
    // Equality leaves the serializer id out: the two members were just shown to carry different
    // ids and still compare equal, because they describe the same member.
    EXPECT_EQ(with, without);
}

TEST(Describe, FixedSizeArrayCarriesItsItemAndLength)
{
    const type_desc_set set = type_desc_class::create_type_desc_set_for_class(kinds::kmv_class);
    const type_desc_class* c = set.find_class("desc_test::kinds");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((*c->mbr_begin())->type().text(), "trel::array<trel::uint8, 3>");
    const auto* code = dynamic_cast<const trel::type_desc_array*>(set.find("trel::array<trel::uint8, 3>"));
    // The pointer form of the cast gives null both for an id that was not found and for a
    // description of another kind, so one check covers the two cases.
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->item_type().text(), "trel::uint8");
    EXPECT_EQ(code->length(), 3u);
    // The same description parsed from its type id, as a reader of an
    // older set gets it.
    const auto parsed = trel::type_desc_array::factory().create(cls_id("trel::array<trel::uint8, 3>"));
    ASSERT_NE(dynamic_cast<const trel::type_desc_array*>(parsed.get()), nullptr);
    EXPECT_EQ(static_cast<const trel::type_desc_array&>(*parsed).length(), 3u);
    // Each text breaks one part of the form "item, length": no length, a length that is no number,
    // an empty item, a negative length. The factory answers these with null and not with an
    // exception.
    for (const char* broken : {"trel::array<trel::uint8>", "trel::array<trel::uint8, x>", "trel::array<, 3>",
                               "trel::array<trel::uint8, -3>"})
        EXPECT_EQ(trel::type_desc_array::factory().create(cls_id(broken)), nullptr) << broken;
    // Laid out in place: three one-byte items, then the pointer.
    const type_desc_set placed_set = type_desc_class::create_type_desc_set_for_class(placed::kmv_class);
    // The unique_ptr takes over the layout that create_ext_node returns. The set is passed along
    // so that the types the members name can be resolved while the layout is built.
    const std::unique_ptr<trel::ext_node_object> layout(
        placed_set.find_class("desc_test::placed")->create_ext_node(placed_set));
    const auto* array = dynamic_cast<const trel::ext_node_array*>(layout->find(trel::field_name("code")));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->length(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(array->item(i)->offset(), i);
    // Offset 3 is the first free byte after the items. Rounded up to the eight-byte alignment of a
    // pointer it becomes 8.
    EXPECT_EQ(layout->find(trel::field_name("px"))->offset(), 8u);
    // The set and the obj_ref member keep their types; the obj_ref holder is
    // not described.
    EXPECT_NE(set.find("trel::sequence<trel::sint32>"), nullptr);
    EXPECT_EQ((*(c->mbr_end() - 1))->type().text(), "trel::obj_ref");
    EXPECT_EQ(set.find("trel::obj_ref"), nullptr);
}

TEST(Describe, DescribingTwiceChangesNothing)
{
    type_desc_set set = type_desc_class::create_type_desc_set_for_class(nested::kmv_class);
    // A copy taken before anything is added again, from which the expected result is built
    // independently at the end.
    const type_desc_set before(set);
    // Kept as an address, not as a value: the later comparison shows that describing again leaves
    // the existing description object in place, so pointers held by callers stay valid.
    const trel::type_desc* grid = set.find("trel::sequence<trel::sequence<trel::sint32>>");
    type_desc_class::create_type_desc_set_for_class(nested::kmv_class, set);
    type_desc_class::create_type_desc_set_for_class(uses::kmv_class, set);
    type_desc_class::create_type_desc_set_for_class(uses::kmv_class, set);
    EXPECT_EQ(set.find("trel::sequence<trel::sequence<trel::sint32>>"), grid);
    // Starts from the first state and adds the second class a single time. Equality with the set
    // that received both classes repeatedly shows that the extra rounds added and altered nothing.
    type_desc_set expected(before);
    type_desc_class::create_type_desc_set_for_class(uses::kmv_class, expected);
    EXPECT_EQ(set, expected);
}

// Every type id that a member or a container description names is found in
// the set, and every part a container description names is a class id the
// registry knows.
TEST(Describe, NestedContainersAreFoundByLayoutAndRegistry)
{
    const type_desc_set set = type_desc_class::create_type_desc_set_for_class(nested::kmv_class);
    const type_desc_class* c = set.find_class("desc_test::nested");
    ASSERT_NE(c, nullptr);
    const std::vector<std::string> member_types = {
        "trel::sequence<trel::sequence<trel::sint32>>",
        "trel::map<trel::string, trel::sequence<trel::sint32>>",
        "trel::sequence<trel::map<trel::sint32, trel::sequence<trel::string>>>",
        "trel::sequence<trel::sint32>",
    };
    // The loop indexes both lists by the same i, so a different number of members has to stop the
    // test first.
    ASSERT_EQ(c->mbr_end() - c->mbr_begin(), static_cast<long>(member_types.size()));
    for (std::size_t i = 0; i < member_types.size(); ++i)
        EXPECT_EQ(c->mbr_begin()[i]->type().text(), member_types[i]);

    // Follow every id from the members down.
    std::vector<cls_id> todo(member_types.begin(), member_types.end());
    std::size_t visited = 0;
    while (!todo.empty()) {
        const cls_id id = todo.back();
        todo.pop_back();
        SCOPED_TRACE(id.text());
        const trel::type_desc* d = set.find(id);
        // Basic types have to be found too, since parts such as trel::sint32 are pushed like the
        // rest, although the id lists compared in the first test show no basic types.
        ASSERT_NE(d, nullptr);
        ++visited;
        // Stays empty for a description that is neither a sequence nor a map, which ends that
        // branch of the walk.
        std::vector<cls_id> parts;
        if (const auto* s = dynamic_cast<const trel::type_desc_sequence*>(d))
            parts = {s->item_type()};
        else if (const auto* m = dynamic_cast<const trel::type_desc_map*>(d))
            parts = {m->key_type(), m->value_type()};
        for (const cls_id& p : parts) {
            EXPECT_NO_THROW((void)trel::cls_reg::get_cls(p)) << p.text();
            todo.push_back(p);
        }
    }
    // Guards against a walk that stops early and so checks little. Counting one visit per
    // occurrence, the four members give 3, 4, 5 and 2 visits, 14 in all.
    EXPECT_GE(visited, 12u);

    const auto& grid = dynamic_cast<const trel::type_desc_sequence&>(
        *set.find("trel::sequence<trel::sequence<trel::sint32>>"));
    // The item is named by its std spelling while the member used the trel one. That spelling must
    // be a key of the set as well, or following the id from the outer container would find
    // nothing; the next lookup uses it directly.
    EXPECT_EQ(grid.item_type().text(), "std::vector<trel::sint32 >");
    const auto& inner = dynamic_cast<const trel::type_desc_sequence&>(*set.find("std::vector<trel::sint32 >"));
    EXPECT_EQ(inner.item_type().text(), "trel::sint32");
    const auto& deep = dynamic_cast<const trel::type_desc_map&>(
        *set.find("std::map<trel::sint32, std::set<trel::string > >"));
    EXPECT_EQ(deep.value_type().text(), "std::set<trel::string >");
}

} // namespace
