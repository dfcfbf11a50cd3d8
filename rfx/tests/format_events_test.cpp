// The order of the events a run-time object's walk hands to a format.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rfx/tests/rt_helpers.h"

namespace {

using namespace rt_test;
using trel::internalized_instance;
using trel::type_desc_set;

// Builds the type descriptions by hand, without registered C++ classes, so the walk is tested on
// run-time layouts alone. The set is returned by value, which lets a test add classes of its own.
type_desc_set event_set()
{
    type_desc_set s;
    add_class(s, "t::Empty", {}, {});
    add_class(s, "t::Bare", {}, {});
    add_class(s, "t::OnBare", {"t::Bare"}, {});
    add_class(s, "t::Top", {"t::OnBare"}, {});
    add_class(s, "t::Valued", {}, {{"v", "trel::sint32"}});
    add_class(s, "t::OnValued", {"t::Valued"}, {});
    add_class(s, "t::Deep", {"t::OnValued"}, {});
    // Has one base with a member and one without, next to a member of its own, so a single walk
    // shows how both kinds of base are reported and that bases come before own members.
    add_class(s, "t::TwoBases", {"t::Valued", "t::Bare"}, {{"own", "trel::uint8"}});
    add_sequence(s, "trel::sequence<trel::sint32>", "trel::sint32");
    add_class(s, "t::Seq", {}, {{"v", "trel::sequence<trel::sint32>"}});
    add_map(s, "trel::map<trel::string, trel::double>", "trel::string", "trel::double");
    add_class(s, "t::Map", {}, {{"m", "trel::map<trel::string, trel::double>"}});
    add_class(s, "t::Point", {}, {{"x", "trel::sint16"}});
    s.add(std::make_unique<trel::type_desc_pointer>("t::Point*", "t::Point"));
    s.add(std::make_unique<trel::type_desc_smartref>("trel::ref<t::Point>", "t::Point"));
    // One member for each remaining kind: an embedded class, a pointer, a reference, a wide string
    // and a bool.
    add_class(s, "t::Mixed", {},
              {{"at", "t::Point"}, {"p", "t::Point*"}, {"r", "trel::ref<t::Point>"}, {"s", "trel::wstring"}, {"b", "trel::bool"}});
    return s;
}

const trel::obj_id id1(1);
// The id as it appears in the events, padded with zeros to sixteen digits. It has to be kept in
// step with id1.
const std::string id1_text = "0000000000000001";

TEST(FormatEvents, WalkOrderOfEachKind)
{
    const type_desc_set set = event_set();
    struct row {
        const char* cls;
        // Takes the instance as const and still changes it: values are written through the node
        // and handle that indexing returns.
        std::function<void(const internalized_instance&)> fill;
        std::vector<std::string> events;
    };
    // For rows that leave the instance as constructed. Their expected values show that a fresh
    // instance holds zeros and empty containers.
    const auto none = [](const internalized_instance&) {};
    // The flag in object_begin tells whether the object has content, meaning a member of its own
    // or in a base at any depth. In the end events of bases, members, items and entries the flag
    // tells whether another one follows; in baseclasses_end it tells whether own members follow. A
    // format can place separators from these without looking ahead.
    const std::vector<row> rows = {
        {"t::Empty", none, {"object_begin(t::Empty," + id1_text + ",false)", "object_end(t::Empty)"}},
        // A base without members or bases: a bases block, and no content.
        {"t::OnBare",
         none,
         {"object_begin(t::OnBare," + id1_text + ",false)", "baseclasses_begin", "baseclass_begin(t::Bare)",
          "baseclass_end(t::Bare,false)", "baseclasses_end(false)", "object_end(t::OnBare)"}},
        // Bases two deep without a member anywhere: still no content.
        {"t::Top",
         none,
         {"object_begin(t::Top," + id1_text + ",false)", "baseclasses_begin", "baseclass_begin(t::OnBare)",
          "baseclasses_begin", "baseclass_begin(t::Bare)", "baseclass_end(t::Bare,false)", "baseclasses_end(false)",
          "baseclass_end(t::OnBare,false)", "baseclasses_end(false)", "object_end(t::Top)"}},
        // A member two bases up is content.
        {"t::Deep",
         [](const internalized_instance& i) { i["t::OnValued::t::Valued::v"].node()->set_long(i["t::OnValued::t::Valued::v"].handle(), "", 4); },
         {"object_begin(t::Deep," + id1_text + ",true)", "baseclasses_begin", "baseclass_begin(t::OnValued)",
          "baseclasses_begin", "baseclass_begin(t::Valued)", "classmembers_begin", "classmember_begin(v)",
          "value(int:4)", "classmember_end(v,false)", "classmembers_end", "baseclass_end(t::Valued,false)",
          "baseclasses_end(false)", "baseclass_end(t::OnValued,false)", "baseclasses_end(false)",
          "object_end(t::Deep)"}},
        {"t::TwoBases",
         none,
         {"object_begin(t::TwoBases," + id1_text + ",true)", "baseclasses_begin", "baseclass_begin(t::Valued)",
          "classmembers_begin", "classmember_begin(v)", "value(int:0)", "classmember_end(v,false)",
          "classmembers_end", "baseclass_end(t::Valued,true)", "baseclass_begin(t::Bare)",
          "baseclass_end(t::Bare,false)", "baseclasses_end(true)", "classmembers_begin", "classmember_begin(own)",
          "value(uchar:0)", "classmember_end(own,false)", "classmembers_end", "object_end(t::TwoBases)"}},
        {"t::Seq",
         [](const internalized_instance& i) {
             const auto v = i["v"];
             // The items must exist before they are indexed, so the size is set first. The loop
             // then stores 10, 11 and 12, which makes position and value easy to tell apart in the
             // events.
             v.resize(3);
             for (std::uint64_t k = 0; k < 3; ++k)
                 v[k].node()->set_long(v[k].handle(), "", static_cast<long>(10 + k));
         },
         {"object_begin(t::Seq," + id1_text + ",true)", "classmembers_begin", "classmember_begin(v)",
          "sequence_begin(trel::sequence<trel::sint32>,3)", "seqitem_begin(0)", "value(int:10)", "seqitem_end(0,true)",
          "seqitem_begin(1)", "value(int:11)", "seqitem_end(1,true)", "seqitem_begin(2)", "value(int:12)",
          "seqitem_end(2,false)", "sequence_end(3)", "classmember_end(v,false)", "classmembers_end",
          "object_end(t::Seq)"}},
        {"t::Seq",
         none,
         {"object_begin(t::Seq," + id1_text + ",true)", "classmembers_begin", "classmember_begin(v)",
          "sequence_begin(trel::sequence<trel::sint32>,0)", "sequence_end(0)", "classmember_end(v,false)",
          "classmembers_end", "object_end(t::Seq)"}},
        {"t::Map",
         [](const internalized_instance& i) {
             const auto m = i["m"];
             // Entries are filled by position after the resize. The keys go in as "b" and then
             // "a", and the expected events keep that order, so the walk does not sort entries by
             // key.
             m.resize(2);
             m.key(0).node()->set_string(m.key(0).handle(), "b");
             m.value(0).node()->set_double(m.value(0).handle(), "", 0.5L);
             m.key(1).node()->set_string(m.key(1).handle(), "a");
             m.value(1).node()->set_double(m.value(1).handle(), "", 2.0L);
         },
         {"object_begin(t::Map," + id1_text + ",true)", "classmembers_begin", "classmember_begin(m)",
          "map_begin(trel::map<trel::string, trel::double>,2)", "mapitem_begin(0)", "mapkey_begin", "value(string:b)",
          "mapkey_end", "mapvalue_begin", "value(double:0.5)", "mapvalue_end", "mapitem_end(0,true)",
          "mapitem_begin(1)", "mapkey_begin", "value(string:a)", "mapkey_end", "mapvalue_begin", "value(double:2)",
          "mapvalue_end", "mapitem_end(1,false)", "map_end(2)", "classmember_end(m,false)", "classmembers_end",
          "object_end(t::Map)"}},
        {"t::Mixed",
         [](const internalized_instance& i) {
             // A pointer is set from the text of an object id and comes back as an id value. The
             // reference r is left unset and is reported as the id of zeros. The embedded member
             // at gets class_begin and class_end, not object events, because it has no id of its
             // own.
             i["p"].node()->set_string(i["p"].handle(), "00000000000000ff");
             i["s"].node()->set_string(i["s"].handle(), "w");
             i["b"].node()->set_true(i["b"].handle(), "true");
         },
         {"object_begin(t::Mixed," + id1_text + ",true)", "classmembers_begin", "classmember_begin(at)",
          "class_begin(t::Point)", "classmembers_begin", "classmember_begin(x)", "value(short:0)",
          "classmember_end(x,false)", "classmembers_end", "class_end", "classmember_end(at,true)",
          "classmember_begin(p)", "pointer_begin", "value(id:00000000000000ff)", "pointer_end",
          "classmember_end(p,true)", "classmember_begin(r)", "smartref_begin", "value(id:0000000000000000)",
          "smartref_end", "classmember_end(r,true)", "classmember_begin(s)", "value(wstring:w)",
          "classmember_end(s,true)", "classmember_begin(b)", "value(bool:true)", "classmember_end(b,false)",
          "classmembers_end", "object_end(t::Mixed)"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.cls);
        // The instance is given a bare pointer while layout keeps the ownership. Declared first,
        // the layout is destroyed last and so outlives the instance that uses it.
        const layout_ptr layout = layout_of(set, r.cls);
        internalized_instance instance(layout.get(), id1, trel::obj_version(3));
        // Filling comes before output, since the walk reports the values the instance holds at
        // that moment.
        r.fill(instance);
        // A fresh recorder for each row, as events collect in it and would otherwise run on from
        // the row before.
        recording_format f;
        instance.output(f);
        // Comparing whole lists checks order, nesting and flags at once. The object version given
        // above appears in none of the expected events.
        EXPECT_EQ(f.events, r.events);
    }
}

// A format that takes only the values sees them in walk order: bases first
// (a base's own bases before its members), items and entries in container
// order, each key before its value.
class values_only final : public trel::format {
public:
    // Collects one entry per value received. Overloads whose numbers a test compares write a
    // letter and the value, so 2 from an unsigned char becomes "u2" and 1 from an int "i1". The
    // others write just a type name, which makes a value sent to the wrong overload stand out in
    // the list.
    std::vector<std::string> seen;
    void value(trel::obj_id) override { seen.push_back("id"); }
    void value(const std::string& v) override { seen.push_back(v); }
    void value(const std::wstring&) override { seen.push_back("wstring"); }
    void value(bool) override { seen.push_back("bool"); }
    void value(char) override { seen.push_back("char"); }
    void value(signed char) override { seen.push_back("schar"); }
    void value(unsigned char v) override { seen.push_back(fmt::format("u{}", int(v))); }
    void value(wchar_t) override { seen.push_back("wchar"); }
    void value(short) override { seen.push_back("short"); }
    void value(unsigned short) override { seen.push_back("ushort"); }
    void value(int v) override { seen.push_back(fmt::format("i{}", v)); }
    void value(unsigned int) override { seen.push_back("uint"); }
    void value(long) override { seen.push_back("long"); }
    void value(unsigned long) override { seen.push_back("ulong"); }
    void value(long long) override { seen.push_back("llong"); }
    void value(unsigned long long) override { seen.push_back("ullong"); }
    void value(float) override { seen.push_back("float"); }
    void value(double v) override { seen.push_back(fmt::format("d{}", v)); }
    void value(long double) override { seen.push_back("ldouble"); }
    void value(trel::time_point) override { seen.push_back("time"); }
};

TEST(FormatEvents, AFormatOfValuesOnlySeesThemInWalkOrder)
{
    type_desc_set set = event_set();
    // Puts a class on top of one that already has bases, so the walk has to go down two levels
    // before it reaches the map and the last member.
    add_class(set, "t::All", {"t::TwoBases"}, {{"m", "trel::map<trel::string, trel::double>"}, {"last", "trel::sint32"}});
    const layout_ptr layout = layout_of(set, "t::All");
    internalized_instance instance(layout.get(), id1, trel::obj_version(0));
    // The path names each base on the way down, t::TwoBases and then t::Valued, before the member
    // itself. The same set_long call serves members of different integer types, here a sint32 and
    // below a uint8.
    instance["t::TwoBases::t::Valued::v"].node()->set_long(instance["t::TwoBases::t::Valued::v"].handle(), "", 1);
    instance["t::TwoBases::own"].node()->set_long(instance["t::TwoBases::own"].handle(), "", 2);
    const auto m = instance["m"];
    // Makes the one entry that key(0) and value(0) refer to; both need it to exist.
    m.resize(1);
    m.key(0).node()->set_string(m.key(0).handle(), "k");
    m.value(0).node()->set_double(m.value(0).handle(), "", 3.0L);
    instance["last"].node()->set_long(instance["last"].handle(), "", 4);
    values_only f;
    instance.output(f);
    // The walk enters TwoBases, then its base Valued, giving i1; the base Bare adds nothing. The
    // member own of TwoBases gives u2, after its bases. Then come the members of All itself: the
    // map entry as "k" and d3, and last as i4. Structure events leave no trace in the list,
    // because the class overrides value() alone.
    EXPECT_EQ(f.seen, (std::vector<std::string>{"i1", "u2", "k", "d3", "i4"}));
}

} // namespace
