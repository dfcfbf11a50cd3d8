// Layout trees of described classes: offsets, sizes, member lookup, the
// printout, and refusing descriptions that cannot be laid out.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/tests/desc_classes.h"
#include "rfx/tests/rt_helpers.h"
#include "testing/temp_dir.h"

namespace {

using namespace rt_test;
using trel::ext_node;
using trel::type_desc_set;

// The classes the layout cases are taken from.
type_desc_set layout_set()
{
    // Types refer to each other by id text and are looked up when a layout is built. An id may
    // therefore be named here without being described, which some cases below depend on.
    type_desc_set s;
    // The int between two single bytes forces a gap: c1 at 0, i at 4, c2 at 8. The size is then 9,
    // because the end is not padded.
    add_class(s, "t::Three", {}, {{"c1", "trel::uint8"}, {"i", "trel::sint32"}, {"c2", "trel::uint8"}});
    add_class(s, "t::IntBase", {}, {{"i", "trel::sint32"}});
    // The base takes 4 bytes, so the long double moves up to 16 and the class ends at 32.
    add_class(s, "t::Derived", {"t::IntBase"}, {{"ld", "trel::ldouble"}});
    add_class(s, "t::Inner", {}, {{"a", "trel::uint8"}, {"d", "trel::double"}});
    // The byte before the embedded class puts its start at offset 1, which shows whether members
    // are aligned one by one or the embedded class as a whole.
    add_class(s, "t::Outer", {}, {{"c", "trel::uint8"}, {"in", "t::Inner"}, {"z", "trel::uint8"}});
    add_sequence(s, "trel::sequence<trel::sint32>", "trel::sint32");
    add_sequence(s, "trel::sequence<t::Inner>", "t::Inner");
    add_map(s, "trel::map<trel::string, trel::sint32>", "trel::string", "trel::sint32");
    add_map(s, "trel::map<trel::string, t::Inner>", "trel::string", "t::Inner");
    s.add(std::make_unique<trel::type_desc_pointer>("t::Inner*", "t::Inner"));
    // t::Ghost is left undescribed. A pointer needs no layout of its target, so t::Kinds can still
    // be laid out.
    s.add(std::make_unique<trel::type_desc_pointer>("t::Ghost*", "t::Ghost"));
    s.add(std::make_unique<trel::type_desc_smartref>("trel::ref<t::Inner>", "t::Inner"));
    // A one-byte member stands before nearly every wider one. Each wider member then has to be
    // aligned afresh, and the offset of the byte after it shows how much room it took.
    add_class(s, "t::Kinds", {},
              {{"c", "trel::uint8"},
               {"seq", "trel::sequence<trel::sint32>"},
               {"c2", "trel::uint8"},
               {"m", "trel::map<trel::string, trel::sint32>"},
               {"c3", "trel::uint8"},
               {"p", "t::Inner*"},
               {"c4", "trel::uint8"},
               {"r", "trel::ref<t::Inner>"},
               {"c5", "trel::uint8"},
               {"s", "trel::string"},
               {"c6", "trel::uint8"},
               {"w", "trel::wchar"},
               {"ghost", "t::Ghost*"}});
    add_class(s, "t::Items", {}, {{"items", "trel::sequence<t::Inner>"}});
    add_class(s, "t::Empty", {}, {});
    // A base, a plain member, a map with class values and a sequence together give the printout
    // test several levels of nesting in one class.
    add_class(s, "t::WithMap", {"t::IntBase"},
              {{"n", "trel::sint32"}, {"m", "trel::map<trel::string, t::Inner>"}, {"v", "trel::sequence<trel::sint32>"}});
    return s;
}

// Every row builds its layout anew from the same set and looks one member up by path, so the rows
// do not depend on each other.
TEST(Layout, OffsetsAndSizes)
{
    const type_desc_set set = layout_set();
    struct row {
        const char* cls;
        const char* path;
        std::uint64_t offset;
    };
    // The t::Kinds rows can be followed by hand: seq takes 8 bytes from 8, m takes 16 from 24, p
    // takes 8 from 48, r takes 8 from 64, s takes 32 from 80, and w takes 4 from 116. The ghost
    // pointer then starts at 120 and ends the class at 128.
    const row rows[] = {
        {"t::Three", "c1", 0},
        {"t::Three", "i", 4},
        {"t::Three", "c2", 8},
        // The base part comes first; the long double is aligned to 16.
        {"t::Derived", "t::IntBase::i", 0},
        {"t::Derived", "ld", 16},
        // An embedded class starts where the running offset is, unaligned,
        // and adds no padding at its end.
        {"t::Outer", "c", 0},
        {"t::Outer", "in.a", 1},
        {"t::Outer", "in.d", 8},
        {"t::Outer", "z", 16},
        {"t::Kinds", "c", 0},
        {"t::Kinds", "seq", 8},
        {"t::Kinds", "c2", 16},
        {"t::Kinds", "m", 24},
        {"t::Kinds", "c3", 40},
        {"t::Kinds", "p", 48},
        {"t::Kinds", "c4", 56},
        {"t::Kinds", "r", 64},
        {"t::Kinds", "c5", 72},
        {"t::Kinds", "s", 80},
        {"t::Kinds", "c6", 112},
        {"t::Kinds", "w", 116},
        {"t::Kinds", "ghost", 120},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.cls) + " " + r.path);
        const layout_ptr layout = layout_of(set, r.cls);
        const ext_node* n = layout->find(r.path);
        // This has to be an ASSERT, since the next line reads through the pointer. A path that is
        // not found ends the whole test, not just its row.
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->offset(), r.offset);
    }

    struct size_row {
        const char* cls;
        std::uint64_t size;
        std::uint64_t alignment;
    };
    // Sizes are where the last member ends, without rounding up to the alignment: t::Outer is 17
    // with alignment 8. An empty class has size 0 and alignment 1. t::Items reports alignment 1
    // although its sequence is placed on a multiple of 8 inside t::Kinds, so a sequence does not
    // raise the alignment of its class.
    const size_row sizes[] = {
        {"t::Three", 9, 4}, {"t::Derived", 32, 16}, {"t::Outer", 17, 8},
        {"t::Kinds", 128, 8}, {"t::Empty", 0, 1},  {"t::Items", 8, 1},
    };
    for (const size_row& r : sizes) {
        SCOPED_TRACE(r.cls);
        const layout_ptr layout = layout_of(set, r.cls);
        EXPECT_EQ(layout->layout_size(), r.size);
        EXPECT_EQ(layout->alignment(), r.alignment);
    }
}

// A container member takes a fixed room in its class, while its items, keys and values have trees
// of their own whose offsets start again at 0. Code that adds an item's offset must add it to the
// address of the item, not of the object holding the container.
TEST(Layout, ContainerPartsAreLaidOutInBlocksOfTheirOwn)
{
    const type_desc_set set = layout_set();
    const layout_ptr items = layout_of(set, "t::Items");
    const auto* seq = dynamic_cast<const trel::ext_node_sequence*>(items->find("items"));
    ASSERT_NE(seq, nullptr);
    const auto* item = dynamic_cast<const trel::ext_node_class*>(seq->item_node());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->offset(), 0u);
    // One byte at 0, a gap up to 8 and a double of 8 bytes make 16.
    EXPECT_EQ(item->layout_size(), 16u);
    EXPECT_EQ(item->find("a")->offset(), 0u);
    EXPECT_EQ(item->find("d")->offset(), 8u);

    const layout_ptr kinds = layout_of(set, "t::Kinds");
    const auto* ints = dynamic_cast<const trel::ext_node_sequence*>(kinds->find("seq"));
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ints->item_node()->offset(), 0u);
    const auto* map = dynamic_cast<const trel::ext_node_map*>(kinds->find("m"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->key_node()->offset(), 0u);
    // Key and value both start at 0, so neither offset is relative to the other: they do not lie
    // one after the other in a common block.
    EXPECT_EQ(map->value_node()->offset(), 0u);
    const auto* ghost = dynamic_cast<const trel::ext_node_pointer*>(kinds->find("ghost"));
    ASSERT_NE(ghost, nullptr);
    // An undescribed target shows as a null type, so callers must check for it. The pointer still
    // has its 8 bytes.
    EXPECT_EQ(ghost->pointed_to_type(), nullptr);
    EXPECT_EQ(ghost->layout_size(), 8u);
    const auto* p = dynamic_cast<const trel::ext_node_pointer*>(kinds->find("p"));
    ASSERT_NE(p, nullptr);
    // The node refers to the very description held by the set, not to a copy. The set has to
    // outlive any use of that pointer.
    EXPECT_EQ(p->pointed_to_type(), set.find("t::Inner"));
    EXPECT_NE(dynamic_cast<const trel::ext_node_smartref*>(kinds->find("r")), nullptr);
}

// The expected values are node addresses, so a lookup has to return the very node of the tree. A
// node of equal type or offset would not pass.
TEST(Layout, FindsMembersByPath)
{
    const type_desc_set set = layout_set();
    const layout_ptr derived = layout_of(set, "t::Derived");
    const layout_ptr outer = layout_of(set, "t::Outer");
    const layout_ptr three = layout_of(set, "t::Three");
    struct row {
        const trel::ext_node_class* cls;
        const char* path;
        const ext_node* expected;
    };
    // The expected nodes are fetched by position, without find(), so that the lookup is not
    // checked against itself. at() throws if the tree has fewer parts than expected.
    const ext_node* base_i = derived->bases().at(0)->members().at(0).second;
    const ext_node* inner_a = dynamic_cast<const trel::ext_node_class*>(outer->members().at(1).second)->members().at(0).second;
    const ext_node* three_i = three->members().at(1).second;
    const row rows[] = {
        // A member of a base is found only through the base's qualifier.
        {derived.get(), "i", nullptr},
        {derived.get(), "t::IntBase::i", base_i},
        {derived.get(), "t::IntBase::x", nullptr},
        {outer.get(), "in.a", inner_a},
        {outer.get(), "in.z", nullptr},
        {outer.get(), "in", outer->members().at(1).second},
        // Below a member that is not a class, the rest is not looked at.
        {three.get(), "i.rest", three_i},
        {three.get(), "nothing", nullptr},
        {three.get(), "", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.cls->find(r.path), r.expected);
    }
    EXPECT_EQ(derived->find_base("t::IntBase"), derived->bases().at(0));
    // An unknown base gives null and does not throw, as an unknown member does.
    EXPECT_EQ(derived->find_base("t::Other"), nullptr);
}

TEST(Layout, PrintsTheTreeWithItsIndentation)
{
    const type_desc_set set = layout_set();
    const layout_ptr layout = layout_of(set, "t::WithMap");
    std::ostringstream printed;
    // The tree is printed from cue 0, the outermost level, which is how the fixture was laid out.
    layout->print_layout(trel::format_cue(0), printed);

    std::ifstream in(trel::testkit::source_dir() + "/rfx/tests/data/layout_with_map.txt");
    // Without this check a fixture that cannot be opened would show up as a difference against an
    // empty text.
    ASSERT_TRUE(in) << "missing layout fixture";
    std::stringstream expected;
    expected << in.rdbuf();
    // The whole text is compared, so blanks and line ends count. A change to the printout needs
    // the same change in the fixture.
    EXPECT_EQ(printed.str(), expected.str());
}

// Every row describes a class t::X in a set of its own and tries to lay it out. The message has to
// name the type at which the build stopped, which is not t::X when the fault lies in a container's
// description.
TEST(Layout, RefusesDescriptionsThatCannotBeLaidOut)
{
    struct row {
        const char* name;
        std::function<void(type_desc_set&)> fill;
        const char* message;
    };
    const std::vector<row> rows = {
        {"base not described", [](type_desc_set& s) { add_class(s, "t::X", {"t::Missing"}, {}); },
         "cannot lay out t::X: base class 't::Missing' is not described"},
        {"base not a class", [](type_desc_set& s) { add_class(s, "t::X", {"trel::sint32"}, {}); },
         "cannot lay out t::X: base class 'trel::sint32' is not described as a class"},
        {"member type not described", [](type_desc_set& s) { add_class(s, "t::X", {}, {{"m", "t::Nope"}}); },
         "cannot lay out t::X: member 'm' has type 't::Nope', which is not described"},
        {"member of a kind without layout",
         [](type_desc_set& s) {
             // This type is in the set, but its plain description kind has no layout. It is
             // refused with the same words as a type that is absent.
             s.add(std::make_unique<trel::type_desc>("t::Plain"));
             add_class(s, "t::X", {}, {{"m", "t::Plain"}});
         },
         "cannot lay out t::X: member 'm' has type 't::Plain', which is not described"},
        {"item type not described",
         [](type_desc_set& s) {
             // The sequence itself is described and only its item is not, so the message names the
             // sequence and not t::X.
             add_sequence(s, "trel::sequence<t::Nope>", "t::Nope");
             add_class(s, "t::X", {}, {{"v", "trel::sequence<t::Nope>"}});
         },
         "cannot lay out trel::sequence<t::Nope>: item type 't::Nope' is not described"},
        {"key type not described",
         [](type_desc_set& s) {
             add_map(s, "trel::map<t::Nope, trel::sint32>", "t::Nope", "trel::sint32");
             add_class(s, "t::X", {}, {{"m", "trel::map<t::Nope, trel::sint32>"}});
         },
         "cannot lay out trel::map<t::Nope, trel::sint32>: key type 't::Nope' is not described"},
        {"value type not described",
         [](type_desc_set& s) {
             // The key is valid here, so the build has to get past it and fail on the value.
             add_map(s, "trel::map<trel::sint32, t::Nope>", "trel::sint32", "t::Nope");
             add_class(s, "t::X", {}, {{"m", "trel::map<trel::sint32, t::Nope>"}});
         },
         "cannot lay out trel::map<trel::sint32, t::Nope>: value type 't::Nope' is not described"},
        // Of other types too: the layout would give one member's place to
        // the serializer of the other.
        {"member named twice",
         [](type_desc_set& s) { add_class(s, "t::X", {}, {{"a", "trel::double"}, {"b", "trel::sint32"}, {"a", "trel::bool"}}); },
         "cannot lay out t::X: member 'a' is described twice"},
        {"member of its own class", [](type_desc_set& s) { add_class(s, "t::X", {}, {{"self", "t::X"}}); },
         "cannot lay out t::X: the class contains itself"},
        {"base of itself", [](type_desc_set& s) { add_class(s, "t::X", {"t::X"}, {}); },
         "cannot lay out t::X: the class contains itself"},
        {"base cycle",
         [](type_desc_set& s) {
             // t::X may name t::Y before it is described, since nothing is resolved while the set
             // is filled. The cycle runs from t::X to t::Y and back, and is reported for the class
             // that is met again.
             add_class(s, "t::X", {"t::Y"}, {});
             add_class(s, "t::Y", {"t::X"}, {});
         },
         "cannot lay out t::X: the class contains itself"},
        {"members containing each other",
         [](type_desc_set& s) {
             // The same cycle through members: an embedded class is laid out in place, so each of
             // the two would have to hold the other without end.
             add_class(s, "t::X", {}, {{"y", "t::Y"}});
             add_class(s, "t::Y", {}, {{"x", "t::X"}});
         },
         "cannot lay out t::X: the class contains itself"},
        {"items of its own class",
         [](type_desc_set& s) {
             // A sequence keeps its items elsewhere, yet the layout tree contains a node for the
             // item. A class with a sequence of itself would therefore need an endless tree,
             // unlike a class with a pointer to itself.
             add_sequence(s, "trel::sequence<t::X>", "t::X");
             add_class(s, "t::X", {}, {{"n", "trel::sint32"}, {"children", "trel::sequence<t::X>"}});
         },
         "cannot lay out t::X: the class contains itself"},
        {"nested too deeply",
         [](type_desc_set& s) {
             // t::X holds t::D0, which holds t::D1, ... 300 levels down.
             for (int i = 0; i < 300; ++i) {
                 // The names make a chain: t::D0 refers to t::D1, and so on up to t::D299.
                 const std::string id = fmt::format("t::D{}", i);
                 const std::string next = fmt::format("t::D{}", i + 1);
                 auto c = std::make_unique<trel::type_desc_class>(trel::cls_id(id), trel::cls_version(0));
                 // The last class, with i at 299, holds a plain integer. Otherwise it would name
                 // t::D300, which is not described, and the case would no longer be about depth
                 // alone.
                 c->add_member(std::make_unique<trel::class_member>(trel::cls_id(i + 1 < 300 ? next : "trel::sint32"),
                                                                    trel::mbr_id("d")));
                 s.add(std::move(c));
             }
             // With t::X on top the chain is over 300 levels deep, past the bound of 256, though
             // no class in it contains itself.
             add_class(s, "t::X", {}, {{"d", "t::D0"}});
         },
         "types nested more than 256 levels deep"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh set for each row, because all of them describe t::X. Primitive ids are found
        // without being added: the row with trel::sint32 as a base is told that it is not a class,
        // not that it is missing.
        type_desc_set set;
        r.fill(set);
        try {
            // The result is dropped, as the call is expected to throw. Only the layout failure is
            // caught below, so an exception of an unrelated type fails the test.
            layout_of(set, "t::X");
            ADD_FAILURE() << "the layout was built";
        } catch (const trel::exception_layout_failed& e) {
            // Only a part of the text is looked for, so the message may have more words around it.
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
    // A failed build leaves nothing that stops the next one.
    const type_desc_set set = layout_set();
    // Building t::Three after all those failures shows that state used to detect cycles or count
    // depth does not linger from a build that threw.
    EXPECT_EQ(layout_of(set, "t::Three")->layout_size(), 9u);
}

// The length of an array is only a number in its description, so the values are counted by
// multiplying before any node is made. Building first would use up memory long before the refusal.
TEST(Layout, ArraysAreSizedFromTheirDescriptionBeforeAnythingIsBuilt)
{
    // A few bytes of description naming more values than a layout holds are
    // refused in words, however many: nothing is built for them.
    struct row {
        const char* name;
        const char* array;
        const char* item;
        std::uint64_t length;
        const char* message;
    };
    // The array of arrays shows what is counted: 300000 times 3 integers is 900000, below the
    // bound of 1048576. Only with the 300000 inner arrays added, 1200000 in all, is it passed. The
    // length 4294967296 is 2 to the power 32 and would become 0 in a 32-bit count.
    const std::vector<row> rows = {
        {"long array", "trel::array<trel::sint32, 1000000000000000000>", "trel::sint32", 1000000000000000000ULL,
         "cannot lay out t::X: it holds more than 1048576 values; its member 'cells' of type "
         "'trel::array<trel::sint32, 1000000000000000000>' holds more than 1048576"},
        {"array of arrays", "trel::array<trel::array<trel::sint32, 3>, 300000>", "trel::array<trel::sint32, 3>", 300000,
         "its member 'cells' of type 'trel::array<trel::array<trel::sint32, 3>, 300000>' holds more than 1048576"},
        {"array of classes", "trel::array<t::Inner, 4294967296>", "t::Inner", 4294967296ULL,
         "its member 'cells' of type 'trel::array<t::Inner, 4294967296>' holds more than 1048576"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        type_desc_set set = layout_set();
        // The array is added before the array type it may consist of, which works because item
        // types are looked up only when the layout is built.
        set.add(std::make_unique<trel::type_desc_array>(r.array, r.item, r.length));
        set.add(std::make_unique<trel::type_desc_array>("trel::array<trel::sint32, 3>", "trel::sint32", 3));
        add_class(set, "t::X", {}, {{"n", "trel::sint32"}, {"cells", r.array}});
        try {
            layout_of(set, "t::X");
            ADD_FAILURE() << "the layout was built";
        } catch (const trel::exception_layout_failed& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(r.message), std::string::npos) << what;
            // Text such as std::bad_alloc in the message would mean that the build ran into a
            // library failure instead of being refused by the count.
            EXPECT_EQ(what.find("std::"), std::string::npos) << what;
        }
    }
}

TEST(Layout, NestedArraysAndArraysInContainersAreLaidOut)
{
    // An array of arrays lies in place; a sequence of arrays has an array
    // in each item; a map's keys may be arrays.
    type_desc_set set;
    set.add(std::make_unique<trel::type_desc_array>("trel::array<trel::sint16, 3>", "trel::sint16", 3));
    // The item type is itself an array, named by its full id. The text has to match the id added
    // above exactly, blanks included.
    set.add(std::make_unique<trel::type_desc_array>("trel::array<trel::array<trel::sint16, 3>, 2>",
                                                    "trel::array<trel::sint16, 3>", 2));
    add_sequence(set, "trel::sequence<trel::array<trel::sint16, 3>>", "trel::array<trel::sint16, 3>");
    add_map(set, "trel::map<trel::array<trel::sint16, 3>, trel::string>", "trel::array<trel::sint16, 3>",
            "trel::string");
    add_class(set, "t::X", {},
              {{"c", "trel::uint8"},
               {"grid", "trel::array<trel::array<trel::sint16, 3>, 2>"},
               {"rows", "trel::sequence<trel::array<trel::sint16, 3>>"},
               {"keyed", "trel::map<trel::array<trel::sint16, 3>, trel::string>"}});
    const layout_ptr layout = layout_of(set, "t::X");
    // c (1), grid (12 at 2), rows (8 at 16), keyed (16 at 24).
    const auto* grid = dynamic_cast<const trel::ext_node_array*>(layout->find("grid"));
    ASSERT_NE(grid, nullptr);
    const auto* row = dynamic_cast<const trel::ext_node_array*>(grid->item(1));
    ASSERT_NE(row, nullptr);
    // Offsets inside nested arrays count from the start of the class: grid starts at 2, its second
    // row 6 bytes later at 8, and the third value of that row 4 bytes further at 12.
    EXPECT_EQ(row->item(2)->offset(), 12u);
    EXPECT_EQ(layout->find("rows")->offset(), 16u);
    // grid ends at 14, so rows moves up to 16 and ends at 24, where keyed takes 16 bytes up to 40.
    EXPECT_EQ(layout->layout_size(), 40u);
    const auto* rows = dynamic_cast<const trel::ext_node_sequence*>(layout->find("rows"));
    ASSERT_NE(rows, nullptr);
    // Three values of 2 bytes each, with nothing added at the end of an item.
    EXPECT_EQ(rows->item_node()->layout_size(), 6u);
}

// The layout does not descend into the target of a pointer, so a class that points to itself is no
// cycle.
TEST(Layout, PointersToItsOwnClassAreFine)
{
    type_desc_set set;
    set.add(std::make_unique<trel::type_desc_pointer>("t::Node*", "t::Node"));
    add_class(set, "t::Node", {}, {{"next", "t::Node*"}, {"n", "trel::sint32"}});
    const layout_ptr layout = layout_of(set, "t::Node");
    // The pointer takes 8 bytes and the integer 4. The end is not padded to 16, as it would be in
    // the compiled struct.
    EXPECT_EQ(layout->layout_size(), 12u);
}

// Here the descriptions come from registered classes instead of being written by hand, so the test
// covers the way from a class's registration to its layout.
TEST(Layout, LaysOutClassesDescribedFromRegisteredOnes)
{
    // Everything the class uses is described, the target of its pointer and
    // reference included or not.
    const type_desc_set uses = trel::type_desc_class::create_type_desc_set_for_class(desc_test::uses::kmv_class);
    const layout_ptr layout = layout_of(uses, "desc_test::uses");
    // n (4), words (8 at 8), xs (16 at 16), px (8 at 32), ry (8 at 40).
    EXPECT_EQ(layout->layout_size(), 48u);
    EXPECT_EQ(layout->find("ry")->offset(), 40u);
    // The member is a map, so its value class is reached through the map's value node and not by a
    // longer path.
    const auto* xs = dynamic_cast<const trel::ext_node_map*>(layout->find("xs"));
    ASSERT_NE(xs, nullptr);
    const auto* x = dynamic_cast<const trel::ext_node_class*>(xs->value_node());
    ASSERT_NE(x, nullptr);
    // The member belongs to a base of the value class. Finding it shows that the bases of classes
    // used only inside containers are described as well.
    EXPECT_NE(x->find("desc_test::XB::d"), nullptr);

    // An untyped object reference has no description, so its class cannot
    // be laid out.
    const type_desc_set kinds = trel::type_desc_class::create_type_desc_set_for_class(desc_test::kinds::kmv_class);
    // One member without a description is enough to refuse the whole class; no partial layout is
    // returned.
    EXPECT_THROW(layout_of(kinds, "desc_test::kinds"), trel::exception_layout_failed);
}

} // namespace
