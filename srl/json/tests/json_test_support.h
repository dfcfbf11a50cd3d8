#pragma once
// What the JSON tests, the fuzz target and the benchmark share: a stand-in
// for the registry's layouts of described classes, compiled classes with
// every kind of member, and the text of a run-time object.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "srl/json/format_json.h"
#include "srl/json/tests/text_check.h"
#include "srl/parser_json.h"
#include "testing/describe.h"
#include "trel/rfx.h"

namespace json_test {

// An embedded class value.
struct point {
    double x = 0;
    short y = 0;
    bool operator==(const point&) const = default;
    static void kmv_class_init(trel::cls<point>& c)
    {
        c.member(&point::x, "x");
        c.member(&point::y, "y");
    }
    static inline trel::cls<point> kmv_class{"json_test::point"};
};

// A base of a base.
struct root_part {
    int a = 0;
    std::string label;
    bool operator==(const root_part&) const = default;
    static void kmv_class_init(trel::cls<root_part>& c)
    {
        c.member(&root_part::a, "a");
        c.member(&root_part::label, "label");
    }
    static inline trel::cls<root_part> kmv_class{"json_test::root_part"};
};

struct middle_part : root_part {
    long long b = 0;
    bool operator==(const middle_part&) const = default;
    static void kmv_class_init(trel::cls<middle_part>& c)
    {
        c.base<root_part>();
        c.member(&middle_part::b, "b");
    }
    static inline trel::cls<middle_part> kmv_class{"json_test::middle_part"};
};

// A base without members.
struct no_members {
    bool operator==(const no_members&) const = default;
    static void kmv_class_init(trel::cls<no_members>&) {}
    static inline trel::cls<no_members> kmv_class{"json_test::no_members"};
};

// Every kind of value a compiled class can give a described one, pointers and
// references aside.
struct record : middle_part, no_members {
    std::string name;
    std::wstring wide;
    bool flag = false;
    unsigned char byte = 0;
    signed char small = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int ui = 0;
    long l = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    wchar_t wc = 0;
    trel::time_point when;
    point origin;
    std::vector<int> values;
    std::list<point> trail;
    std::set<std::string> tags;
    std::map<std::string, point> parts;
    std::map<int, std::vector<std::string>> groups;
    std::vector<std::vector<int>> grid;
    bool operator==(const record&) const = default;
    static void kmv_class_init(trel::cls<record>& c)
    {
        c.base<middle_part>();
        c.base<no_members>();
        c.member(&record::name, "name");
        c.member(&record::wide, "wide");
        c.member(&record::flag, "flag");
        c.member(&record::byte, "byte");
        c.member(&record::small, "small");
        c.member(&record::s, "s");
        c.member(&record::us, "us");
        c.member(&record::i, "i");
        c.member(&record::ui, "ui");
        c.member(&record::l, "l");
        c.member(&record::ull, "ull");
        c.member(&record::f, "f");
        c.member(&record::d, "d");
        c.member(&record::ld, "ld");
        c.member(&record::wc, "wc");
        c.member(&record::when, "when");
        c.member(&record::origin, "origin");
        c.member(&record::values, "values");
        c.member(&record::trail, "trail");
        c.member(&record::tags, "tags");
        c.member(&record::parts, "parts");
        c.member(&record::groups, "groups");
        c.member(&record::grid, "grid");
    }
    static inline trel::cls<record> kmv_class{"json_test::record"};
};

struct target {
    int n = 0;
    static void kmv_class_init(trel::cls<target>& c) { c.member(&target::n, "n"); }
    static inline trel::cls<target> kmv_class{"json_test::target"};
};

// A record with pointers and smart references, alone and in containers.
struct linked : record {
    target* next = nullptr;
    trel::ref<target> owner;
    std::vector<target*> many;
    std::map<std::string, trel::ref<target>> by_name;
    static void kmv_class_init(trel::cls<linked>& c)
    {
        c.base<record>();
        c.member(&linked::next, "next");
        c.member(&linked::owner, "owner");
        c.member(&linked::many, "many");
        c.member(&linked::by_name, "by_name");
    }
    static inline trel::cls<linked> kmv_class{"json_test::linked"};
};

// A record whose values reach the edges of their types.
inline record full_record()
{
    record r;
    r.a = -7;
    r.label = "root \"part\"";
    r.b = -9223372036854775807LL - 1;
    r.name = "tab\there, slash / back\\slash, line\nfeed, \x01 and caf\xc3\xa9";
    r.wide = L"wide \u20ac \U0001F600";
    r.flag = true;
    r.byte = 255;
    r.small = -128;
    r.s = -32768;
    r.us = 65535;
    r.i = -2147483647 - 1;
    r.ui = 4294967295u;
    r.l = 9223372036854775807L;
    r.ull = 18446744073709551615ULL;
    r.f = 0.1f;
    r.d = 0.1;
    r.ld = 1.0L / 3.0L;
    r.wc = L'\u00e9';
    r.when = trel::time_point(std::chrono::nanoseconds(-1500000000123456789LL));
    r.origin = {2.5e-310, -3};
    r.values = {3, -1, 7};
    r.trail = {{0.5, 1}, {1e300, 2}};
    r.tags = {"b", "a", "c"};
    r.parts = {{"left", {1.5, 2}}, {"right", {-3.25, 4}}};
    r.groups = {{1, {"x", "y"}}, {-2, {}}};
    r.grid = {{1, 2}, {}, {3}};
    return r;
}

// Layouts of the classes of a description set, built on first request, as
// the serializer registry builds them.
class layouts_double : public trel::parser_json::layouts {
public:
    layouts_double() = default;
    explicit layouts_double(trel::type_desc_set set) : _set(std::move(set)) {}

    // Adds the descriptions of a compiled class and of what it uses.
    void describe(const trel::cls_class_base& cls)
    {
        trel::type_desc_class::create_type_desc_set_for_class(cls, _set);
    }
    trel::type_desc_set& set() { return _set; }

    const trel::ext_node_object* get_ext_node(const trel::cls_id& id) override
    {
        ++lookups;
        auto found = _layouts.find(id);
        if (found != _layouts.end())
            return found->second.get();
        const trel::type_desc_class* c = _set.find_class(id);
        if (!c)
            return nullptr;
        std::unique_ptr<trel::ext_node_object> layout(c->create_ext_node(_set));
        return _layouts.emplace(id, std::move(layout)).first->second.get();
    }

    int lookups = 0;

private:
    trel::type_desc_set _set;
    std::map<trel::cls_id, std::unique_ptr<trel::ext_node_object>> _layouts;
};

using trel::testkit::describe_class;
using trel::testkit::member_def;

// Sequence, map, pointer and smart-reference descriptions by their ids.
inline void describe_parts(trel::type_desc_set& set, std::initializer_list<const char*> ids)
{
    for (const char* id : ids)
        if (!set.find_or_init(trel::cls_id(id)))
            throw std::logic_error(std::string("not a type id: ") + id);
}

// The value at a member path, copied out as the leaf's own type.
template <class T>
T get(const trel::internalized_instance::accessor& a)
{
    T v{};
    if (a.node())
        a.node()->copy_value(a.handle(), &v);
    return v;
}

// Stores v as the leaf's own type.
template <class T>
void put(const trel::internalized_instance::accessor& a, const T& v)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>)
        dynamic_cast<const trel::ext_node_string<T>&>(*a.node()).put(a.handle(), v);
    else if constexpr (std::is_same_v<T, trel::obj_id>)
        dynamic_cast<const trel::ext_node_id&>(*a.node()).put(a.handle(), v);
    else
        trel::internalized_primitive<T>(a.handle().node(a.node())).value(v);
}

// Appends an item to the sequence and answers its accessor.
inline trel::internalized_instance::accessor push(const trel::internalized_instance::accessor& seq)
{
    const auto& node = dynamic_cast<const trel::ext_node_sequence&>(*seq.node());
    trel::internalized_sequence items(seq.handle().node(seq.node()));
    return trel::internalized_instance::accessor(node.item_node(), items.push_back());
}

// Appends an entry to the map and answers the accessors of key and value.
inline std::pair<trel::internalized_instance::accessor, trel::internalized_instance::accessor>
push_entry(const trel::internalized_instance::accessor& map)
{
    const auto& node = dynamic_cast<const trel::ext_node_map&>(*map.node());
    trel::internalized_map entries(map.handle().node(map.node()));
    trel::internalized_object key = entries.push_back_key();
    trel::internalized_object value = entries.push_back_value();
    return {trel::internalized_instance::accessor(node.key_node(), key),
            trel::internalized_instance::accessor(node.value_node(), value)};
}

inline std::string to_json(const trel::internalized_instance& instance)
{
    std::ostringstream os;
    trel::format_json writer(os);
    instance.output(writer);
    return os.str();
}

} // namespace json_test
