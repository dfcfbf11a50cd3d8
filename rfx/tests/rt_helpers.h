/*
 * Provides what tests need to build run-time objects without compiled classes and to watch what a
 * walk over them reports. A test fills a type_desc_set with the add_ functions, turns one
 * described class into a layout with layout_of() and creates instances on that layout. The layout
 * belongs to the test and has to outlive its instances, which refer to it by bare pointer. An
 * instance or layout can then send its values to recording_format, which turns the events into
 * lines in the order of arrival, so that two walks can be compared as vectors of text.
 */
#pragma once
// Helpers for the tests of layouts and run-time objects: description sets
// written by hand, layouts owned by the test, and a format that records
// every event as a line of text.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "testing/describe.h"
#include "trel/rfx.h"

namespace rt_test {

using layout_ptr = std::unique_ptr<trel::ext_node_object>;

using trel::testkit::member_def;
// A reference to the function, not a wrapper. Default arguments are not part of a function's type,
// so callers have to pass all arguments, with {} for no bases or no members. Deducing the type
// also requires that describe_class is not overloaded.
inline constexpr auto& add_class = trel::testkit::describe_class;

// The item type is named by id, and the set takes ownership of the new description.
inline void add_sequence(trel::type_desc_set& set, const char* id, const char* item)
{
    set.add(std::make_unique<trel::type_desc_sequence>(trel::cls_id(id), trel::cls_id(item)));
}

// Keys and values are named by id in the same way as sequence items, key first.
inline void add_map(trel::type_desc_set& set, const char* id, const char* key, const char* value)
{
    set.add(std::make_unique<trel::type_desc_map>(trel::cls_id(id), trel::cls_id(key), trel::cls_id(value)));
}

// Looks the class up by id and builds its layout; the set is passed along because the members
// refer to their types by id. The caller owns the result. An id that is not in the set throws, so
// a misspelt name in a test is reported by that name and does not end in a null pointer.
inline layout_ptr layout_of(const trel::type_desc_set& set, const char* id)
{
    const trel::type_desc_class* c = set.find_class(id);
    if (!c)
        throw std::logic_error(std::string("test set does not describe ") + id);
    return layout_ptr(c->create_ext_node(set));
}

// Every event as one line: the event's name and its arguments.
class recording_format final : public trel::format {
public:
    // Grows with each event and is not cleared between walks, so a test that compares two outputs
    // uses a recorder for each.
    std::vector<std::string> events;

    // The line holds the class id, the object id and the content flag, but not the object's
    // version; a test that cares about the version has to check it separately.
    void object_begin(const trel::type_desc& c, trel::obj_id id, bool content) override
    {
        add("object_begin({},{},{})", c.id(), id, content);
    }
    void object_end(const trel::type_desc& c) override { add("object_end({})", c.id()); }
    void baseclasses_begin() override { add("baseclasses_begin"); }
    void baseclass_begin(const trel::type_desc& b) override { add("baseclass_begin({})", b.id()); }
    // The flag is written as true or false, which lets a test see whether the walk announced
    // another base after this one.
    void baseclass_end(const trel::type_desc& b, bool more) override { add("baseclass_end({},{})", b.id(), more); }
    void baseclasses_end(bool members) override { add("baseclasses_end({})", members); }
    void classmembers_begin() override { add("classmembers_begin"); }
    void classmember_begin(const trel::class_member& m) override { add("classmember_begin({})", m.name().text()); }
    void classmember_end(const trel::class_member& m, bool more) override
    {
        add("classmember_end({},{})", m.name().text(), more);
    }
    void classmembers_end() override { add("classmembers_end"); }
    void class_begin(const trel::type_desc& c) override { add("class_begin({})", c.id()); }
    void class_end() override { add("class_end"); }
    void sequence_begin(const trel::type_desc_sequence& s, int n) override { add("sequence_begin({},{})", s.id(), n); }
    void seqitem_begin(int i) override { add("seqitem_begin({})", i); }
    void seqitem_end(int i, bool more) override { add("seqitem_end({},{})", i, more); }
    void sequence_end(int n) override { add("sequence_end({})", n); }
    void map_begin(const trel::type_desc_map& m, int n) override { add("map_begin({},{})", m.id(), n); }
    void mapitem_begin(int i) override { add("mapitem_begin({})", i); }
    void mapkey_begin() override { add("mapkey_begin"); }
    void mapkey_end() override { add("mapkey_end"); }
    void mapvalue_begin() override { add("mapvalue_begin"); }
    void mapvalue_end() override { add("mapvalue_end"); }
    void mapitem_end(int i, bool more) override { add("mapitem_end({},{})", i, more); }
    void map_end(int n) override { add("map_end({})", n); }
    void pointer_begin() override { add("pointer_begin"); }
    void pointer_end() override { add("pointer_end"); }
    void smartref_begin() override { add("smartref_begin"); }
    void smartref_end() override { add("smartref_end"); }

    // Each overload puts a tag for its C++ type before the value. The number 1 is recorded as
    // "value(int:1)" from an int and as "value(long:1)" from a long, so a walk that picks the
    // wrong type is noticed.
    void value(trel::obj_id v) override { add("value(id:{})", v); }
    void value(const std::string& v) override { add("value(string:{})", v); }
    void value(const std::wstring& v) override { add("value(wstring:{})", std::string(v.begin(), v.end())); }
    void value(bool v) override { add("value(bool:{})", v); }
    // Written as a number, so 'A' becomes "value(char:65)" and a zero or control character does
    // not end up in the line.
    void value(char v) override { add("value(char:{})", int(v)); }
    void value(signed char v) override { add("value(schar:{})", int(v)); }
    void value(unsigned char v) override { add("value(uchar:{})", int(v)); }
    void value(wchar_t v) override { add("value(wchar:{})", int(v)); }
    void value(short v) override { add("value(short:{})", v); }
    void value(unsigned short v) override { add("value(ushort:{})", v); }
    void value(int v) override { add("value(int:{})", v); }
    void value(unsigned int v) override { add("value(uint:{})", v); }
    void value(long v) override { add("value(long:{})", v); }
    void value(unsigned long v) override { add("value(ulong:{})", v); }
    void value(long long v) override { add("value(llong:{})", v); }
    void value(unsigned long long v) override { add("value(ullong:{})", v); }
    void value(float v) override { add("value(float:{})", v); }
    void value(double v) override { add("value(double:{})", v); }
    void value(long double v) override { add("value(ldouble:{})", v); }
    // Records the raw tick count of the time point, which is exact and does not depend on a time
    // zone.
    void value(trel::time_point v) override { add("value(time:{})", v.time_since_epoch().count()); }

private:
    // fmt::format_string checks the text against the argument types at compile time, so a wrong
    // placeholder in one of the calls above does not build.
    template <class... A>
    void add(fmt::format_string<A...> f, A&&... a)
    {
        events.push_back(fmt::format(f, std::forward<A>(a)...));
    }
};

} // namespace rt_test
