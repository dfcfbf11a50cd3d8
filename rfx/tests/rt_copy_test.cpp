// Copying values between run-time objects and objects of compiled classes,
// and the compiled objects that format events build.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "rfx/tests/rt_helpers.h"

namespace rt_copy {

struct part {
    double x = 0;
    short y = 0;
    bool operator==(const part&) const = default;
    // Copies pair run-time and compiled members by the names given here, so a hand-written
    // description has to use the same spelling. carrier_set() describes this class with "x" alone,
    // and y then takes no part in the copy.
    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::x, "x");
        c.member(&part::y, "y");
    }
    // The text is the class id under which a description set has to list the class for the two to
    // match. Being static inline, the descriptor has one definition and lives as long as the
    // program, so references to it stay valid in all tests.
    static inline trel::cls<part> kmv_class{"rt_copy::part"};
};

// Gives whole an inherited part, so that the copies have to cross a base class boundary as well as
// plain members.
struct base {
    int id = 0;
    std::string label;
    bool operator==(const base&) const = default;
    static void kmv_class_init(trel::cls<base>& c)
    {
        c.member(&base::id, "id");
        c.member(&base::label, "label");
    }
    static inline trel::cls<base> kmv_class{"rt_copy::base"};
};

// Has a member for each kind of value a copy treats in its own way: text, wide text, containers, a
// nested class, numbers, an object id and a time. The defaulted comparison includes the base part,
// so one == covers the whole object. A member added here also needs a line in kmv_class_init, or
// the round trip brings it back with its default value.
struct whole : base {
    std::string name;
    std::wstring wname;
    std::vector<int> values;
    std::set<std::string> tags;
    std::map<std::string, part> parts;
    std::list<part> trail;
    part origin;
    long long big = 0;
    unsigned char byte = 0;
    bool flag = false;
    float ratio = 0;
    trel::obj_id link;
    trel::time_point when;
    bool operator==(const whole&) const = default;
    static void kmv_class_init(trel::cls<whole>& c)
    {
        // The base is registered apart from the members. In the run-time object its members are
        // then found under the base's id, as in "rt_copy::base::id".
        c.base<base>();
        c.member(&whole::name, "name");
        c.member(&whole::wname, "wname");
        c.member(&whole::values, "values");
        c.member(&whole::tags, "tags");
        c.member(&whole::parts, "parts");
        c.member(&whole::trail, "trail");
        c.member(&whole::origin, "origin");
        c.member(&whole::big, "big");
        c.member(&whole::byte, "byte");
        c.member(&whole::flag, "flag");
        c.member(&whole::ratio, "ratio");
        c.member(&whole::link, "link");
        c.member(&whole::when, "when");
    }
    static inline trel::cls<whole> kmv_class{"rt_copy::whole"};
};

// The smallest possible target: the mismatch rows keep this class as it is and vary what the
// run-time side says about it.
struct plain {
    int i = 0;
    static void kmv_class_init(trel::cls<plain>& c) { c.member(&plain::i, "i"); }
    static inline trel::cls<plain> kmv_class{"rt_copy::plain"};
};

// An array of fixed size, described on the run-time side as a sequence. A sequence can be resized
// past three items, which is the case this class is for.
struct fixed {
    char code[3] = {'a', 'b', 'c'};
    static void kmv_class_init(trel::cls<fixed>& c) { c.member(&fixed::code, "code"); }
    static inline trel::cls<fixed> kmv_class{"rt_copy::fixed"};
};

// A raw address on the compiled side, against an object id on the run-time side. It starts as
// null, so a target made by create() points at nothing.
struct linked {
    part* next = nullptr;
    static void kmv_class_init(trel::cls<linked>& c) { c.member(&linked::next, "next"); }
    static inline trel::cls<linked> kmv_class{"rt_copy::linked"};
};

} // namespace rt_copy

namespace {

using namespace rt_test;
using trel::internalized_instance;
using trel::obj_ref;
using trel::type_desc_set;

// Pairs the address of v with the descriptor of its static type; v itself is not copied and has to
// outlive the reference. T is deduced from an lvalue, so an int[2] keeps its array type and gets
// the descriptor of the array, not of a pointer.
template <class T>
obj_ref ref_to(T& v)
{
    return obj_ref(trel::cls_reg::get_cls<T>(), &v);
}

// A full round trip: the values go from src into a run-time object and from there into a new
// compiled object, which has to equal src. Values that a careless conversion would change are
// chosen on purpose.
TEST(RuntimeCopy, CompiledToRuntimeToCompiledGivesAnEqualObject)
{
    rt_copy::whole src;
    src.id = 42;
    src.label = "base part, long enough not to fit inside the string object";
    src.name = "whole";
    src.wname = L"wide \u20ac";
    src.values = {3, -1, 7};
    src.tags = {"b", "a", "c"};
    // The fractions in this test (1.5, -3.25, 0.25, 9.5, 0.75) are exact in binary, so comparing
    // them with == is sound even after a change between float and double.
    src.parts = {{"left", {1.5, 2}}, {"right", {-3.25, 4}}};
    src.trail = {{0.5, 1}, {0.25, 2}};
    src.origin = {9.5, -7};
    // Needs more than 32 bits, so a copy through an int would come back as another number.
    src.big = -1234567890123LL;
    src.byte = 200;
    src.flag = true;
    src.ratio = 0.75f;
    src.link = trel::obj_id(0x1234);
    // The count has digits down to the nanosecond; a copy that rounds to microseconds or seconds
    // would compare unequal.
    src.when = trel::time_point(std::chrono::nanoseconds(1700000000123456789LL));

    // The description is derived from the compiled class itself, so both sides agree on all
    // members and any difference found below comes from the copying.
    const type_desc_set set = trel::type_desc_class::create_type_desc_set_for_class(rt_copy::whole::kmv_class);
    const layout_ptr layout = layout_of(set, "rt_copy::whole");
    // The instance keeps the bare layout pointer. The layout is declared first and therefore
    // destroyed last, which the instance needs in order to destroy its values.
    internalized_instance rt(layout.get(), trel::obj_id(5), trel::obj_version(0));
    (*rt).extract_from(obj_ref(rt_copy::whole::kmv_class, &src));

    // The values are in the run-time object.
    std::string name;
    rt["name"].node()->copy_value(rt["name"].handle(), &name);
    EXPECT_EQ(name, "whole");
    EXPECT_EQ(rt["values"].size(), 3u);
    EXPECT_EQ(rt["tags"].size(), 3u);
    EXPECT_EQ(rt["parts"].size(), 2u);
    int id = 0;
    rt["rt_copy::base::id"].node()->copy_value(rt["rt_copy::base::id"].handle(), &id);
    EXPECT_EQ(id, 42);

    // Creates a new object, which the caller has to destroy through the same descriptor.
    const obj_ref back = (*rt).extract(rt_copy::whole::kmv_class);
    ASSERT_NE(back.ptr(), nullptr);
    const auto* copy = static_cast<const rt_copy::whole*>(back.ptr());
    EXPECT_TRUE(*copy == src);
    // These repeat parts of the comparison above, so that a failure shows which member differs.
    EXPECT_EQ(copy->parts, src.parts);
    EXPECT_EQ(copy->tags, src.tags);
    EXPECT_EQ(copy->wname, src.wname);
    rt_copy::whole::kmv_class.destroy(back.ptr());
}

// Builds a set in which the caller decides the bases and members of rt_copy::plain and the rest is
// fixed. Bases and members name their types by id, so whatever a row uses has to be described here
// or be a primitive type. The t:: classes have no compiled counterpart.
type_desc_set plain_set(std::initializer_list<const char*> bases, std::initializer_list<member_def> members)
{
    type_desc_set s;
    add_sequence(s, "trel::sequence<trel::sint32>", "trel::sint32");
    add_sequence(s, "trel::sequence<trel::uint8>", "trel::uint8");
    add_map(s, "trel::map<trel::sint32, trel::sint32>", "trel::sint32", "trel::sint32");
    add_class(s, "t::Ghost", {}, {{"g", "trel::sint32"}});
    add_class(s, "t::Point", {}, {{"x", "trel::sint16"}});
    // The class pointed to is not described in this set. rt_copy::linked can still be laid out,
    // because a pointer member holds an object id and not an object.
    s.add(std::make_unique<trel::type_desc_pointer>("rt_copy::part*", "rt_copy::part"));
    add_class(s, "rt_copy::plain", bases, members);
    add_class(s, "rt_copy::fixed", {}, {{"code", "trel::sequence<trel::uint8>"}});
    add_class(s, "rt_copy::linked", {}, {{"next", "rt_copy::part*"}});
    return s;
}

// Each row makes a run-time object whose description disagrees with the compiled class in one
// point, copies it into a fresh compiled object and compares the full error text.
TEST(RuntimeCopy, EachMismatchOfRuntimeAndCompiledClassIsNamed)
{
    // The reference member makes a row impossible to assign, but it can still be moved into the
    // vector. It refers to a static descriptor, which outlives the rows.
    struct row {
        const char* name;
        type_desc_set set;
        const char* cls;
        std::function<void(const internalized_instance&)> fill;
        const trel::cls_class_base& target;
        std::string message;
    };
    // Leaves the run-time object with its initial values. The rows that use it show that the types
    // alone cause the error: even an empty sequence or map is refused.
    const auto none = [](const internalized_instance&) {};
    std::vector<row> rows;
    // In these messages "runtime class" and "runtime type" mean the compiled side. Here the
    // run-time object has the base t::Ghost and the compiled plain lacks it, while member i agrees
    // on both sides.
    rows.push_back({"base missing", plain_set({"t::Ghost"}, {{"i", "trel::sint32"}}), "rt_copy::plain", none,
                    rt_copy::plain::kmv_class,
                    "Writing internalized instance to rt_copy::plain: Base class 't::Ghost' is missing in runtime "
                    "class 'rt_copy::plain'"});
    // A member that the run-time object has and the compiled class lacks is an error in this
    // direction. The opposite case, a compiled member without a run-time counterpart, is skipped
    // silently, as the last test of this file shows.
    rows.push_back({"member missing", plain_set({}, {{"i", "trel::sint32"}, {"extra", "trel::sint32"}}),
                    "rt_copy::plain", none, rt_copy::plain::kmv_class,
                    "Writing internalized instance to rt_copy::plain: Member field 'trel::sint32 extra' is missing "
                    "in runtime class 'rt_copy::plain'"});
    rows.push_back({"not a sequence", plain_set({}, {{"i", "trel::sequence<trel::sint32>"}}), "rt_copy::plain", none,
                    rt_copy::plain::kmv_class,
                    "Writing internalized instance to rt_copy::plain: Runtime type 'trel::sint32' is not a sequence"});
    rows.push_back({"not a map", plain_set({}, {{"i", "trel::map<trel::sint32, trel::sint32>"}}), "rt_copy::plain",
                    none, rt_copy::plain::kmv_class,
                    "Writing internalized instance to rt_copy::plain: Runtime type 'trel::sint32' is not a map"});
    // The value is 0 and would fit, but this path does not convert between number types. Contrast
    // extract_from on an accessor, which turns a double into an int.
    rows.push_back({"types differ", plain_set({}, {{"i", "trel::sint64"}}), "rt_copy::plain", none,
                    rt_copy::plain::kmv_class,
                    "Writing internalized instance to rt_copy::plain: Error, mismatching types, assigning to "
                    "trel::sint32 from trel::sint64"});
    // The mismatch comes to light at the value of t::Point's member x, hence the trel::sint16 in
    // the message; "null" stands where the type of the destination would be.
    rows.push_back({"class onto a primitive", plain_set({}, {{"i", "t::Point"}}), "rt_copy::plain", none,
                    rt_copy::plain::kmv_class,
                    "Writing internalized instance to rt_copy::plain: Error, mismatching types, assigning to null "
                    "from trel::sint16"});
    // Both sides are declared as rt_copy::part*, yet the run-time value is an object id, which
    // cannot become an address.
    rows.push_back({"pointer onto a pointer", plain_set({}, {{"i", "trel::sint32"}}), "rt_copy::linked", none,
                    rt_copy::linked::kmv_class,
                    "Writing internalized instance to rt_copy::linked: Error, mismatching types, assigning to "
                    "rt_copy::part* from trel::object_id"});
    // Five run-time items meet char[3]. 'A3_c' is how the Itanium C++ ABI encodes that array type,
    // so the expected text holds for compilers that follow this ABI.
    rows.push_back({"more items than a fixed array holds", plain_set({}, {{"i", "trel::sint32"}}), "rt_copy::fixed",
                    [](const internalized_instance& i) { i["code"].resize(5); }, rt_copy::fixed::kmv_class,
                    "Writing internalized instance to rt_copy::fixed: Runtime type 'A3_c' holds 3 items, not 5"});
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const layout_ptr layout = layout_of(r.set, r.cls);
        internalized_instance rt(layout.get(), trel::obj_id(1), trel::obj_version(0));
        r.fill(rt);
        // Made through the descriptor because the rows have different target classes, which makes
        // the address untyped.
        void* target = r.target.create();
        try {
            (*rt).extract_into(obj_ref(r.target, target));
            ADD_FAILURE() << "copied without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
        // Reached after the expected error and after an unexpected success alike, since neither
        // ADD_FAILURE nor EXPECT_EQ leaves the loop body. An exception not derived from
        // std::runtime_error is not caught here and ends the test.
        r.target.destroy(target);
    }
}

// The format writes events into a compiled object and keeps a stack of the places being filled.
// The test checks the depth after a balanced walk, after the root is closed and after events that
// do not fit.
TEST(RuntimeCopy, FormatRtObjectKeepsItsStackInStep)
{
    const type_desc_set set = plain_set({}, {{"i", "trel::sint32"}});
    const layout_ptr layout = layout_of(set, "rt_copy::plain");
    internalized_instance rt(layout.get(), trel::obj_id(1), trel::obj_version(0));
    rt["i"].node()->set_long(rt["i"].handle(), "17", 17);

    rt_copy::plain target;
    trel::format_rt_object f(rt_copy::plain::kmv_class, &target);
    // The class walk of the value: every end removes what its begin pushed.
    static_cast<const trel::ext_node&>(*layout).output(f, rt);
    EXPECT_EQ(target.i, 17);
    // The entry that remains is the root for target. It is there from construction on, as the
    // untouched stack of g below also shows.
    EXPECT_EQ(f.stack().size(), 1u);
    // The object walk's end removes the root too.
    layout->output(f, rt);
    EXPECT_TRUE(f.stack().empty());
    // With the root gone there is no place to write to, and a value is answered with an exception
    // instead of a read from the empty stack.
    EXPECT_THROW(f.value(1), std::runtime_error);

    // An event that finds an entry of another kind on top.
    trel::format_rt_object g(rt_copy::plain::kmv_class, &target);
    EXPECT_THROW(g.seqitem_begin(0), std::bad_variant_access);
    EXPECT_THROW(g.mapkey_begin(), std::bad_variant_access);
    EXPECT_THROW(g.map_end(0), std::bad_variant_access);
    // The three events failed before they changed the stack, so the root is still on it.
    EXPECT_EQ(g.stack().size(), 1u);
}

// The run-time values the copies below work on.
type_desc_set carrier_set()
{
    type_desc_set s;
    add_sequence(s, "trel::sequence<trel::sint32>", "trel::sint32");
    add_sequence(s, "trel::sequence<trel::string>", "trel::string");
    add_map(s, "trel::map<trel::string, trel::sint32>", "trel::string", "trel::sint32");
    s.add(std::make_unique<trel::type_desc_pointer>("rt_copy::part*", "rt_copy::part"));
    s.add(std::make_unique<trel::type_desc_smartref>("trel::ref<rt_copy::part>", "rt_copy::part"));
    // Leaves out the compiled member y on purpose: copies from a compiled part then have one
    // member to take and one to pass over.
    add_class(s, "rt_copy::part", {}, {{"x", "trel::double"}});
    add_class(s, "t::Carrier", {},
              {{"v", "trel::sequence<trel::sint32>"},
               {"m", "trel::map<trel::string, trel::sint32>"},
               {"p", "rt_copy::part*"},
               {"r", "trel::ref<rt_copy::part>"},
               {"s", "trel::string"},
               {"w", "trel::wstring"},
               {"i", "trel::sint32"},
               {"part", "rt_copy::part"},
               {"names", "trel::sequence<trel::string>"}});
    return s;
}

// Reads one run-time value as a T, which has to be the compiled type that matches the node, such
// as int for trel::sint32. The accessor has to have a node, since it is used here without a check.
template <class T>
T read(const internalized_instance::accessor& a)
{
    T v{};
    a.node()->copy_value(a.handle(), &v);
    return v;
}

// Copies compiled values into single members through accessors. The blocks build on each other:
// later checks rely on the three items in "v" and the id in "p" that earlier blocks left there.
TEST(RuntimeCopy, CopiesFromCompiledValues)
{
    const type_desc_set set = carrier_set();
    const layout_ptr layout = layout_of(set, "t::Carrier");
    internalized_instance rt(layout.get(), trel::obj_id(1), trel::obj_version(0));

    // Three items into a run-time sequence of five: two destroyed, three
    // overwritten.
    rt["v"].resize(5);
    std::vector<int> three{7, 8, 9};
    rt["v"].extract_from(ref_to(three));
    ASSERT_EQ(rt["v"].size(), 3u);
    EXPECT_EQ(read<int>(rt["v"][0]), 7);
    EXPECT_EQ(read<int>(rt["v"][2]), 9);

    // Entries in the source's iteration order.
    std::map<std::string, int> two{{"b", 2}, {"a", 1}};
    rt["m"].extract_from(ref_to(two));
    ASSERT_EQ(rt["m"].size(), 2u);
    EXPECT_EQ(read<std::string>(rt["m"].key(0)), "a");
    EXPECT_EQ(read<int>(rt["m"].value(0)), 1);
    EXPECT_EQ(read<std::string>(rt["m"].key(1)), "b");

    // Text into a pointer is read as an object id; into a string it is kept.
    std::string hex = "00000000000000ff";
    rt["p"].extract_from(ref_to(hex));
    rt["r"].extract_from(ref_to(hex));
    rt["s"].extract_from(ref_to(hex));
    EXPECT_EQ(read<trel::obj_id>(rt["p"]), trel::obj_id(255));
    EXPECT_EQ(read<trel::obj_id>(rt["r"]), trel::obj_id(255));
    EXPECT_EQ(read<std::string>(rt["s"]), hex);

    // Wide text keeps every character.
    std::wstring wide = L"\u20ac\u00e9x";
    rt["w"].extract_from(ref_to(wide));
    EXPECT_EQ(read<std::wstring>(rt["w"]), wide);

    // Numbers convert between primitive types.
    double d = -2.75;
    rt["i"].extract_from(ref_to(d));
    // The fraction is cut off towards zero; rounding down would give -3.
    EXPECT_EQ(read<int>(rt["i"]), -2);

    // A pointer or reference source into a pointer is refused, unchanged.
    rt_copy::part target;
    rt_copy::part* pointer = &target;
    try {
        rt["p"].extract_from(ref_to(pointer));
        ADD_FAILURE() << "a pointer was copied";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "internalized_instance::accessor::set and assignment not implemented for pointers yet!");
    }
    // Still the id set from the text above, so the refused copy left the old value in place.
    EXPECT_EQ(read<trel::obj_id>(rt["p"]), trel::obj_id(255));

    // A class of another id, or a kind without a rule, copies nothing.
    rt_copy::plain other;
    other.i = 5;
    rt["part"].extract_from(obj_ref(rt_copy::plain::kmv_class, &other));
    // A string is not a source for a sequence of integers. The three items from the first block
    // are still there and no error is raised.
    rt["v"].extract_from(ref_to(hex));
    EXPECT_EQ(rt["v"].size(), 3u);
    // The counterpart to the refused class: the ids match, so x is copied, while y has no run-time
    // member and is dropped.
    rt_copy::part p{6.5, 3};
    rt["part"].extract_from(obj_ref(rt_copy::part::kmv_class, &p));
    EXPECT_EQ(read<double>(rt["part"]["x"]), 6.5);
}

// The opposite direction, from single run-time members into compiled values that already hold
// something, which shows what is overwritten, what is kept and what is left alone.
TEST(RuntimeCopy, CopiesIntoCompiledValues)
{
    const type_desc_set set = carrier_set();
    const layout_ptr layout = layout_of(set, "t::Carrier");
    internalized_instance rt(layout.get(), trel::obj_id(1), trel::obj_version(0));
    // The text argument is empty and 300 is still what the member yields below, so for an integer
    // the number counts and not the text.
    rt["i"].node()->set_long(rt["i"].handle(), "", 300);
    // A pointer takes its id from hexadecimal text without leading zeros too: "abc" reads back as
    // 0xabc.
    rt["p"].node()->set_string(rt["p"].handle(), "abc");
    rt["v"].resize(2);
    rt["v"][0].node()->set_long(rt["v"][0].handle(), "", 10);
    rt["v"][1].node()->set_long(rt["v"][1].handle(), "", 20);
    // Resizing makes the key and the value of the new entry together; both are then filled in
    // place.
    rt["m"].resize(1);
    rt["m"].key(0).node()->set_string(rt["m"].key(0).handle(), "k");
    rt["m"].value(0).node()->set_long(rt["m"].value(0).handle(), "", 1);

    // Ids differ: nothing copied.
    long wider = 7;
    // The run-time type is trel::sint32, which matches int and not long. The accessor does not
    // convert in this direction and raises no error, so wider keeps its 7.
    rt["i"].extract_into(ref_to(wider));
    EXPECT_EQ(wider, 7);
    int same = 0;
    const obj_ref result = rt["i"].extract_into(ref_to(same));
    EXPECT_EQ(same, 300);
    // The result refers to the caller's own variable. No object was created, so there is nothing
    // to destroy.
    EXPECT_EQ(result.ptr(), &same);

    // A pointer's id into an obj_id.
    trel::obj_id id;
    rt["p"].extract_into(ref_to(id));
    EXPECT_EQ(id, trel::obj_id(0xabc));

    // Compiled containers are filled, not replaced: a vector is overwritten
    // from its first item and keeps the rest; a set or map gains the entries
    // it lacks and keeps its own value for a key it has.
    std::vector<int> four{1, 2, 3, 4};
    rt["v"].extract_into(ref_to(four));
    EXPECT_EQ(four, (std::vector<int>{10, 20, 3, 4}));
    std::set<int> held{10, 99};
    rt["v"].extract_into(ref_to(held));
    EXPECT_EQ(held, (std::set<int>{10, 20, 99}));
    // A list is appended to, where the vector was overwritten: 5 stays in front, and 10 and 20
    // follow it.
    std::list<int> listed{5};
    rt["v"].extract_into(ref_to(listed));
    EXPECT_EQ(listed, (std::list<int>{5, 10, 20}));
    std::map<std::string, int> counts{{"k", 50}, {"z", 0}};
    rt["m"].extract_into(ref_to(counts));
    EXPECT_EQ(counts, (std::map<std::string, int>{{"k", 50}, {"z", 0}}));
    std::map<std::string, int> fresh;
    rt["m"].extract_into(ref_to(fresh));
    EXPECT_EQ(fresh, (std::map<std::string, int>{{"k", 1}}));

    // A fixed-size array takes what fits and refuses what does not.
    int pair[2] = {0, 0};
    rt["v"].extract_into(ref_to(pair));
    EXPECT_EQ(pair[0], 10);
    EXPECT_EQ(pair[1], 20);
    // The new third item is 0. It makes the sequence too long for pair, and it is also the last
    // item of the vector extracted below.
    rt["v"].resize(3);
    EXPECT_THROW(rt["v"].extract_into(ref_to(pair)), std::runtime_error);

    // extract makes a new object of the given descriptor.
    const obj_ref made = rt["v"].extract(trel::cls_reg::get_cls<std::vector<int>>());
    ASSERT_NE(made.ptr(), nullptr);
    EXPECT_EQ(*static_cast<std::vector<int>*>(made.ptr()), (std::vector<int>{10, 20, 0}));
    // The caller owns the new object, and the reference carries the descriptor that can destroy
    // it.
    made.cls()->destroy(made.ptr());
}

// Here the run-time class has fewer members than the compiled one. That is accepted in both
// directions, unlike a run-time member that the compiled class lacks.
TEST(RuntimeCopy, LayoutsAndClassesThatLackEachOthersPartsCopyWhatTheyShare)
{
    // The run-time class has only "label" of the base part and no "name".
    type_desc_set set;
    add_class(set, "rt_copy::base", {}, {{"label", "trel::string"}});
    add_class(set, "rt_copy::whole", {"rt_copy::base"}, {{"big", "trel::sint64"}});
    const layout_ptr layout = layout_of(set, "rt_copy::whole");
    internalized_instance rt(layout.get(), trel::obj_id(1), trel::obj_version(0));
    rt_copy::whole src;
    src.label = "kept";
    src.name = "skipped";
    src.big = 12;
    (*rt).extract_from(obj_ref(rt_copy::whole::kmv_class, &src));
    EXPECT_EQ(read<std::string>(rt["rt_copy::base::label"]), "kept");
    EXPECT_EQ(read<long long>(rt["big"]), 12);

    // The new object starts with its defaults and receives what the run-time object has. name
    // therefore stays empty, although src held "skipped".
    const obj_ref back = (*rt).extract(rt_copy::whole::kmv_class);
    const auto* w = static_cast<const rt_copy::whole*>(back.ptr());
    EXPECT_EQ(w->label, "kept");
    EXPECT_EQ(w->name, "");
    EXPECT_EQ(w->big, 12);
    rt_copy::whole::kmv_class.destroy(back.ptr());
}

} // namespace
