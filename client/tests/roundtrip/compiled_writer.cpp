// trel_roundtrip_compiled: an application with compiled classes of every
// member kind stores objects of them and says what it stored. Odd seeds
// define the classes first; even ones leave the commits to record them.
//
//     trel_roundtrip_compiled <port> <database> <seed>   (root's password on standard input)
//
// It commits objects with values drawn from the seed (the awkward ones of
// each type among them): every primitive, strings, enums as their integers,
// fixed-size arrays of numbers, strings, classes and arrays, sequences,
// sets, lists and maps of numbers, strings and classes, an embedded class,
// a base with an array, a raw pointer and a smart reference in a cycle, one
// that dangles (its target erased), and names. Standard output: each
// object's values as the backup round trip's reader prints them, then the
// names; the test reads the database back through descriptions alone and
// compares.

#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/odb.h"
#include "client/tests/roundtrip/value_tree.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"
#include "rfx/types/type_name.h"
#include "trel/rfx.h"

namespace rtc {

// Two numbers of one width, held in fixed arrays by every and shape. pt_value repeats the names x
// and y registered here, so a renamed or added member has to change there too.
struct pt {
    std::int32_t x = 0;
    std::int32_t y = 0;
    static void kmv_class_init(trel::cls<pt>& c)
    {
        c.member(&pt::x, "x");
        c.member(&pt::y, "y");
    }
    static inline trel::cls<pt> kmv_class{"rtc::pt"};
};

// Nests further kinds inside one class: an array of characters, a string and a sequence. every
// holds it embedded, in an array, in a vector and as the value of a map, so these kinds are also
// stored one level down.
struct part {
    std::int16_t a = 0;
    char tag[2] = {};
    std::string s;
    std::vector<std::int32_t> more;
    bool operator<(const part& o) const { return a < o.a; }
    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::a, "a");
        c.member(&part::tag, "tag");
        c.member(&part::s, "s");
        c.member(&part::more, "more");
    }
    static inline trel::cls<part> kmv_class{"rtc::part"};
};

// Refers to its own class in two ways, by raw pointer and by smart reference, so that run can
// build a cycle through next and a separate chain through link.
struct node {
    std::string name;
    node* next = nullptr;
    trel::ref<node> link;
    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::name, "name");
        c.member(&node::next, "next");
        c.member(&node::link, "link");
    }
    static inline trel::cls<node> kmv_class{"rtc::node"};
};

// Gives every an inherited member. every_value prints it under the qualified name
// rtc::base::weights and takes its type from this class, not from every.
struct base {
    double weights[2] = {};
    static void kmv_class_init(trel::cls<base>& c) { c.member(&base::weights, "weights"); }
    static inline trel::cls<base> kmv_class{"rtc::base"};
};

// An enum stored as its integer.
enum class colour : std::int32_t { red = 1, green = 2, blue = 40000 };

// One member for each kind of value the test stores. The member list, kmv_class_init, fill and
// every_value go together: a new member has to be registered, filled and printed, or the expected
// output no longer describes the stored object.
struct every : base {
    bool flag = false;
    char c = 0;
    signed char i8 = 0;
    unsigned char u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t hue = 0; // a colour
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    wchar_t wc = 0;
    trel::time_point tp;
    std::string s;
    std::wstring ws;
    std::int32_t mid[3] = {};
    pt corners[2];
    // Two rows of three. A description may show this as an array of arrays or as six cells in one
    // array; every_value copes with both.
    std::int32_t grid[2][3] = {};
    std::string words[2];
    part parts[2];
    std::vector<std::int32_t> vi;
    std::list<std::string> ls;
    std::set<std::int64_t> si;
    std::map<std::string, double> md;
    std::vector<part> vp;
    std::map<std::int32_t, part> mp;
    part embedded;
    node* ptr = nullptr;
    trel::ref<node> ref;
    static void kmv_class_init(trel::cls<every>& c)
    {
        c.base<base>();
        c.member(&every::flag, "flag");
        c.member(&every::c, "c");
        c.member(&every::i8, "i8");
        c.member(&every::u8, "u8");
        c.member(&every::i16, "i16");
        c.member(&every::u16, "u16");
        c.member(&every::hue, "hue");
        c.member(&every::u32, "u32");
        c.member(&every::i64, "i64");
        c.member(&every::u64, "u64");
        c.member(&every::f, "f");
        c.member(&every::d, "d");
        c.member(&every::ld, "ld");
        c.member(&every::wc, "wc");
        c.member(&every::tp, "tp");
        c.member(&every::s, "s");
        c.member(&every::ws, "ws");
        c.member(&every::mid, "mid");
        c.member(&every::corners, "corners");
        c.member(&every::grid, "grid");
        c.member(&every::words, "words");
        c.member(&every::parts, "parts");
        c.member(&every::vi, "vi");
        c.member(&every::ls, "ls");
        c.member(&every::si, "si");
        c.member(&every::md, "md");
        c.member(&every::vp, "vp");
        c.member(&every::mp, "mp");
        c.member(&every::embedded, "embedded");
        c.member(&every::ptr, "ptr");
        c.member(&every::ref, "ref");
    }
    static inline trel::cls<every> kmv_class{"rtc::every"};
};

// The shape of a reported fault: an array of embedded classes beside a byte.
struct shape {
    pt corners[2];
    std::uint8_t kind = 0;
    static void kmv_class_init(trel::cls<shape>& c)
    {
        c.member(&shape::corners, "corners");
        c.member(&shape::kind, "kind");
    }
    static inline trel::cls<shape> kmv_class{"rtc::shape"};
};

} // namespace rtc

namespace {

using roundtrip::value;

// Values drawn from the seed, the awkward ones of each type among them.
class values {
public:
    // The multiplier is odd, so modulo 2^64 different seeds give different engine seeds; seed 0
    // gives 7.
    explicit values(std::uint64_t seed) : _rng(seed * 0x2545f4914f6cdd1dULL + 7) {}

    // Returns zero, the type's minimum, its maximum, or, in two picks of five, random bits cut to
    // the type's width. For std::int16_t the limits are -32768 and 32767, and a random 0x12345
    // becomes 0x2345. For unsigned types the minimum is zero again.
    template <class T>
    T integer()
    {
        switch (pick(0, 4)) {
        case 0:
            return 0;
        case 1:
            return std::numeric_limits<T>::min();
        case 2:
            return std::numeric_limits<T>::max();
        default:
            return static_cast<T>(_rng());
        }
    }
    // Chooses among nine fixed values and one random one: both zeros, both infinities, NaN with
    // either sign, the smallest denormal, the largest finite value and an inexact third.
    template <class T>
    T real()
    {
        // The whole table is built on each call, so its last entry takes a number from the engine
        // even when another entry is chosen. That entry keeps 53 random bits, divides them by 2^53
        // to get a value from 0 up to but not including 1, and shifts it down by a half.
        const T awkward[] = {T(0),
                             -T(0),
                             std::numeric_limits<T>::infinity(),
                             -std::numeric_limits<T>::infinity(),
                             std::numeric_limits<T>::quiet_NaN(),
                             -std::numeric_limits<T>::quiet_NaN(),
                             std::numeric_limits<T>::denorm_min(),
                             std::numeric_limits<T>::max(),
                             T(1) / T(3),
                             static_cast<T>(static_cast<double>(_rng() >> 11) / 9007199254740992.0 - 0.5)};
        // The upper bound is the index of the last entry; it has to change with the table, here
        // and in text and wide.
        return awkward[pick(0, 9)];
    }
    std::string text()
    {
        // The text with a zero byte is given its length, 8, because building it from the pointer
        // alone would stop at that byte and leave the four characters before it.
        const std::string awkward[] = {"", "plain", "quote \" backslash \\ slash /", std::string("nul \0 in", 8),
                                       "\x01\x7f control", "\xff not utf-8", "caf\xc3\xa9 \xf0\x9f\x98\x80"};
        return awkward[pick(0, 6)];
    }
    std::wstring wide()
    {
        // The last two hold units that are no characters: a lone surrogate, the first value past
        // the Unicode range, and a unit with every bit set. They show whether wide strings are
        // kept unit by unit.
        const std::wstring awkward[] = {L"", L"wide \u00e9", std::wstring{wchar_t(0xd800), L'a'},
                                        std::wstring{wchar_t(0x110000), wchar_t(-1)}};
        return awkward[pick(0, 3)];
    }
    // Both bounds are included. The standard leaves the distribution's algorithm to the library,
    // so a seed repeats its values with the same standard library but not necessarily with
    // another.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_rng); }

private:
    // The one source of all random values. Each draw moves it on, so adding, removing or
    // reordering a draw changes whatever is drawn after it for the same seed.
    std::mt19937_64 _rng;
};

// The type ids the description of the classes gives their members, so that
// the values below name them as the reader's layout does: the classes' own
// descriptions, which the database records whether the program defines the
// classes or only commits their objects.
class described {
public:
    // Adds the descriptions of three classes to one set. pt, part and base are not listed, yet the
    // lookups below need them; they have to come in through the classes that contain them. The
    // casts give the braced list one element type, which the loop needs.
    described()
    {
        for (const trel::cls_class_base* c :
             {static_cast<const trel::cls_class_base*>(&rtc::every::kmv_class),
              static_cast<const trel::cls_class_base*>(&rtc::shape::kmv_class),
              static_cast<const trel::cls_class_base*>(&rtc::node::kmv_class)})
            trel::type_desc_class::create_type_desc_set_for_class(*c, _set);
    }
    // Finds the type id, as text, of the member registered under this name. An unknown name
    // throws, so a misspelt or unregistered member ends the run instead of printing a wrong type.
    // An inherited member is asked of the class that declares it, as with weights.
    std::string member(const char* cls, const char* name) const
    {
        const trel::type_desc_class* c = _set.find_class(trel::cls_id(cls));
        for (auto m = c->mbr_begin(); m != c->mbr_end(); ++m)
            if ((*m)->name().text() == name)
                return (*m)->type().text();
        throw std::runtime_error(std::string("no member ") + name);
    }
    // The type id of a container's items. Fixed arrays such as corners are looked up here as well
    // as vectors; a type not described as a sequence throws.
    std::string item(const std::string& container) const
    {
        const auto* s = dynamic_cast<const trel::type_desc_sequence*>(_set.find(trel::cls_id(container)));
        if (!s)
            throw std::runtime_error("no sequence " + container);
        return s->item_type().text();
    }
    // Asks the same question as item but answers false instead of throwing, so that every_value
    // can test whether the items of grid are rows or plain numbers.
    bool is_sequence(const std::string& type) const
    {
        return dynamic_cast<const trel::type_desc_sequence*>(_set.find(trel::cls_id(type))) != nullptr;
    }
    // Gives the type id of a map's values. Its keys need no lookup here, since number names the
    // type of the key it is given.
    std::string map_value(const std::string& map) const
    {
        const auto* m = dynamic_cast<const trel::type_desc_map*>(_set.find(trel::cls_id(map)));
        if (!m)
            throw std::runtime_error("no map " + map);
        return m->value_type().text();
    }

private:
    trel::type_desc_set _set;
};

// Keeps the value's bytes as they lie in memory, so -0 differs from 0 and NaN keeps its sign. A
// long double contributes 10 bytes, its x87 value, because the padding after them is indeterminate
// and would make equal values look different.
template <class T>
value number(T v)
{
    value out;
    out.what = value::kind::number;
    out.type = trel::type_name<T>::name();
    out.bytes.assign(reinterpret_cast<const char*>(&v), std::is_same_v<T, long double> ? 10 : sizeof(T));
    return out;
}

// Copies the string with its length, so zero bytes and bytes that are not UTF-8 stay as they are.
// No type is set; the kind says enough.
value text(const std::string& s)
{
    value out;
    out.what = value::kind::text;
    out.bytes = s;
    return out;
}

// Keeps the units as raw bytes without converting them. With a four-byte wchar_t, a string of two
// units gives 8 bytes.
value wide(const std::wstring& s)
{
    value out;
    out.what = value::kind::wide;
    out.bytes.assign(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(wchar_t));
    return out;
}

// Raw pointers and smart references both come down to an object id; the kind k is what tells them
// apart in the output.
value id_value(value::kind k, trel::obj_id id)
{
    value out;
    out.what = k;
    out.id = id;
    return out;
}

// Serves sequences, sets, fixed arrays and, with kind map, maps. A map's items lie flat, each key
// followed by its value, so two pairs make four items.
value list(const std::string& type, std::vector<value> items, value::kind k = value::kind::sequence)
{
    value out;
    out.what = k;
    out.type = type;
    out.items = std::move(items);
    return out;
}

value object(const std::string& type, std::vector<std::pair<std::string, value>> members)
{
    value out;
    out.what = value::kind::object;
    out.type = type;
    out.members = std::move(members);
    return out;
}

// The type comes from the caller, who reads it from the description of the containing array, so it
// is spelt as the description spells it.
value pt_value(const std::string& type, const rtc::pt& p)
{
    return object(type, {{"x", number(p.x)}, {"y", number(p.y)}});
}

// A part, described as type.
value part_value(const described& d, const std::string& type, const rtc::part& p)
{
    std::vector<value> more;
    for (const std::int32_t m : p.more)
        more.push_back(number(m));
    return object(type, {{"a", number(p.a)},
                         {"tag", list(d.member(type.c_str(), "tag"), {number(p.tag[0]), number(p.tag[1])})},
                         {"s", text(p.s)},
                         {"more", list(d.member(type.c_str(), "more"), more)}});
}

// Draws the members in a fixed order. more gets up to two items and is often empty.
rtc::part make_part(values& v)
{
    rtc::part p;
    p.a = v.integer<std::int16_t>();
    p.tag[0] = v.integer<char>();
    p.tag[1] = v.integer<char>();
    p.s = v.text();
    // The count is drawn once, in the initialiser. Drawn in the condition, it would change on each
    // pass and use up further values.
    for (int i = 0, n = v.pick(0, 2); i < n; ++i)
        p.more.push_back(v.integer<std::int32_t>());
    return p;
}

// Sets everything but ptr and ref, which run assigns. It appends to the containers, so it expects
// a newly made object. Both objects in run are filled from the same source, so the second one's
// values depend on how many draws the first one took.
void fill(rtc::every& e, values& v)
{
    e.weights[0] = v.real<double>();
    e.weights[1] = v.real<double>();
    e.flag = v.pick(0, 1) == 1;
    e.c = v.integer<char>();
    e.i8 = v.integer<signed char>();
    e.u8 = v.integer<unsigned char>();
    e.i16 = v.integer<std::int16_t>();
    e.u16 = v.integer<std::uint16_t>();
    // blue is 40000, more than a signed 16-bit integer holds, so a hue stored too narrowly would
    // show.
    const rtc::colour colours[] = {rtc::colour::red, rtc::colour::green, rtc::colour::blue};
    e.hue = static_cast<std::int32_t>(colours[v.pick(0, 2)]);
    e.u32 = v.integer<std::uint32_t>();
    e.i64 = v.integer<std::int64_t>();
    e.u64 = v.integer<std::uint64_t>();
    e.f = v.real<float>();
    e.d = v.real<double>();
    e.ld = v.real<long double>();
    e.wc = static_cast<wchar_t>(v.integer<std::int32_t>());
    // The count takes the 64-bit extremes too, so time points at both ends of the range get
    // stored.
    e.tp = trel::time_point(std::chrono::nanoseconds(v.integer<std::int64_t>()));
    e.s = v.text();
    e.ws = v.wide();
    for (std::int32_t& m : e.mid)
        m = v.integer<std::int32_t>();
    // A braced list is evaluated from left to right, so x is drawn before y.
    for (rtc::pt& p : e.corners)
        p = {v.integer<std::int32_t>(), v.integer<std::int32_t>()};
    for (auto& row : e.grid)
        for (std::int32_t& g : row)
            g = v.integer<std::int32_t>();
    for (std::string& w : e.words)
        w = v.text();
    for (rtc::part& p : e.parts)
        p = make_part(v);
    // One count, from 0 to 3, serves all six containers, and at 0 they all stay empty. vi, ls and
    // vp get exactly n items; si, md and mp may hold fewer, because equal keys fall together and a
    // later map value replaces the earlier one.
    for (int i = 0, n = v.pick(0, 3); i < n; ++i) {
        e.vi.push_back(v.integer<std::int32_t>());
        e.ls.push_back(v.text());
        e.si.insert(v.integer<std::int64_t>());
        // In an assignment the right side is evaluated first, so the number is drawn before the
        // key. The last map below works the same way.
        e.md[v.text()] = v.real<double>();
        e.vp.push_back(make_part(v));
        e.mp[v.integer<std::int32_t>()] = make_part(v);
    }
    e.embedded = make_part(v);
}

// Builds the expected value of an object from its members in memory, with type ids from the
// description. The ids of what ptr and ref refer to are passed in, because the object itself holds
// no ids to print and they are known only after the commit.
value every_value(const described& d, const rtc::every& e, trel::obj_id ptr, trel::obj_id ref)
{
    const auto member = [&](const char* name) { return d.member("rtc::every", name); };
    std::vector<value> mid, corners, grid, words, parts, vi, ls, si, md, vp, mp;
    for (const std::int32_t m : e.mid)
        mid.push_back(number(m));
    for (const rtc::pt& p : e.corners)
        corners.push_back(pt_value(d.item(member("corners")), p));
    // An array of arrays, or (described from a serializer, which does not
    // tell rows apart) one array of all the cells.
    const bool rows = d.is_sequence(d.item(member("grid")));
    // With rows described, the result is two lists of three numbers; otherwise it is one list of
    // six, the first row's cells before the second's.
    for (const auto& row : e.grid) {
        std::vector<value> cells;
        for (const std::int32_t g : row)
            cells.push_back(number(g));
        if (rows)
            grid.push_back(list(d.item(member("grid")), cells));
        else
            grid.insert(grid.end(), cells.begin(), cells.end());
    }
    for (const std::string& w : e.words)
        words.push_back(text(w));
    for (const rtc::part& p : e.parts)
        parts.push_back(part_value(d, d.item(member("parts")), p));
    for (const std::int32_t x : e.vi)
        vi.push_back(number(x));
    for (const std::string& x : e.ls)
        ls.push_back(text(x));
    // A std::set is walked in ascending order, so the items come out sorted however they were
    // drawn.
    for (const std::int64_t x : e.si)
        si.push_back(number(x));
    // Key and value go in as neighbours, the flat form list expects for a map. The walk follows
    // key order, not the order of insertion.
    for (const auto& [k, x] : e.md) {
        md.push_back(text(k));
        md.push_back(number(x));
    }
    for (const rtc::part& p : e.vp)
        vp.push_back(part_value(d, d.item(member("vp")), p));
    for (const auto& [k, p] : e.mp) {
        mp.push_back(number(k));
        mp.push_back(part_value(d, d.map_value(member("mp")), p));
    }
    // The inherited weights come first, then the members in the order kmv_class_init registers
    // them. The names are written out again here and have to match the registered ones.
    return object("rtc::every",
                  {{"rtc::base::weights",
                    list(d.member("rtc::base", "weights"), {number(e.weights[0]), number(e.weights[1])})},
                   {"flag", number(e.flag)},
                   {"c", number(e.c)},
                   {"i8", number(e.i8)},
                   {"u8", number(e.u8)},
                   {"i16", number(e.i16)},
                   {"u16", number(e.u16)},
                   {"hue", number(e.hue)},
                   {"u32", number(e.u32)},
                   {"i64", number(e.i64)},
                   {"u64", number(e.u64)},
                   {"f", number(e.f)},
                   {"d", number(e.d)},
                   {"ld", number(e.ld)},
                   {"wc", number(e.wc)},
                   {"tp", number(e.tp)},
                   {"s", text(e.s)},
                   {"ws", wide(e.ws)},
                   {"mid", list(member("mid"), mid)},
                   {"corners", list(member("corners"), corners)},
                   {"grid", list(member("grid"), grid)},
                   {"words", list(member("words"), words)},
                   {"parts", list(member("parts"), parts)},
                   {"vi", list(member("vi"), vi)},
                   {"ls", list(member("ls"), ls)},
                   {"si", list(member("si"), si)},
                   {"md", list(member("md"), md, value::kind::map)},
                   {"vp", list(member("vp"), vp)},
                   {"mp", list(member("mp"), mp, value::kind::map)},
                   {"embedded", part_value(d, member("embedded"), e.embedded)},
                   {"ptr", id_value(value::kind::pointer, ptr)},
                   {"ref", id_value(value::kind::smartref, ref)}});
}

// Takes the ids of both targets from the caller, as every_value does. An id may belong to an
// erased object; it is printed all the same.
value node_value(const rtc::node& n, trel::obj_id next, trel::obj_id link)
{
    return object("rtc::node", {{"name", text(n.name)},
                                {"next", id_value(value::kind::pointer, next)},
                                {"link", id_value(value::kind::smartref, link)}});
}

// Pairs the address with the class description of its static type, so T needs a kmv_class of its
// own.
template <class T>
trel::obj_ref ref_of(T* p)
{
    return trel::obj_ref(T::kmv_class, p);
}

// Works in a fixed order: define if the seed is odd, fill, commit, read the ids, erase one node,
// print. The ids exist only after the commits, and the printed values need them. Failures leave as
// exceptions, which main reports.
int run(int port, const std::string& database, std::uint64_t seed)
{
    std::string password;
    // The password comes from standard input, not the command line, and has to be the first line
    // there.
    std::getline(std::cin, password);
    trel::odb db("127.0.0.1", port, trel::database_name(database), trel::user_id("root"), trel::password(password));
    // Odd seeds define the classes, even ones leave the commits to record
    // them.
    const bool defined = seed % 2 == 1;
    if (defined)
        for (const trel::cls_class_base* c :
             {static_cast<const trel::cls_class_base*>(&rtc::every::kmv_class),
              static_cast<const trel::cls_class_base*>(&rtc::shape::kmv_class),
              static_cast<const trel::cls_class_base*>(&rtc::node::kmv_class)})
            db.define(*c);
    // Built from the compiled classes for odd and even seeds alike, so the expected type ids do
    // not depend on who recorded the classes.
    const described d;
    values v(seed);

    // Nodes in a cycle; the third is erased once stored, so that what
    // refers to it dangles.
    auto* a = new rtc::node{"a", nullptr, {}};
    auto* b = new rtc::node{"b", nullptr, {}};
    auto* gone = new rtc::node{"gone", nullptr, {}};
    // The raw pointers close the cycle a, b, a. The links run from a to b and from b to gone, so
    // gone is reached from the cycle without being part of it.
    a->next = b;
    b->next = a;
    a->link = trel::ref<rtc::node>(ref_of(b));
    b->link = trel::ref<rtc::node>(ref_of(gone));
    auto* e1 = new rtc::every;
    auto* e2 = new rtc::every;
    fill(*e1, v);
    fill(*e2, v);
    e1->ptr = a;
    e1->ref = trel::ref<rtc::node>(ref_of(b));
    // Both references of this object lead to the node erased below, so it ends up with a dangling
    // pointer and a dangling smart reference.
    e2->ptr = gone;
    e2->ref = trel::ref<rtc::node>(ref_of(e2->ptr));
    auto* s = new rtc::shape;
    s->corners[0] = {1, 2};
    s->corners[1] = {3, 4};
    // Setting the lowest bit keeps the byte odd and so never zero: a drawn 0 becomes 1, and 254
    // becomes 255.
    s->kind = static_cast<std::uint8_t>(v.integer<std::uint8_t>() | 1);

    // No node is committed by itself. They have to be stored along with the objects that refer to
    // them: e1 leads to a and b, and b to gone.
    db.commit(ref_of(e1), trel::object_name("first every"));
    db.commit(ref_of(e2));
    db.commit(ref_of(s), trel::object_name("the shape"));
    const trel::obj_id ia = db.objectid(ref_of(a));
    const trel::obj_id ib = db.objectid(ref_of(b));
    // Read while the node is still stored; b and e2 go on printing this id after the erase.
    const trel::obj_id igone = db.objectid(ref_of(gone));
    const trel::obj_id ie1 = db.objectid(ref_of(e1));
    const trel::obj_id ie2 = db.objectid(ref_of(e2));
    const trel::obj_id is = db.objectid(ref_of(s));
    // Exactly one object must go. Any other count means that the dangling references expected
    // below would not match the database, so the run stops before it prints anything.
    if (db.query(trel::obj_ref(), "erase<rtc::node>(eq(name, 'gone'))", trel::fetch_options()) != 1)
        throw std::runtime_error("the node to dangle was not erased");

    // Keyed by id, so the objects are printed in id order, whatever order they were committed in.
    std::map<trel::obj_id, roundtrip::object_value> objects;
    const auto add = [&](trel::obj_id id, const char* cls, value body) {
        roundtrip::object_value o;
        o.id = id;
        o.cls = cls;
        o.version = trel::cls_version();
        o.body = std::move(body);
        objects[id] = std::move(o);
    };
    // Four more calls follow, but none for gone: the reader must not find an object for it, just
    // ids that refer to it.
    add(ia, "rtc::node", node_value(*a, ib, ib));
    add(ib, "rtc::node", node_value(*b, ia, igone));
    add(ie1, "rtc::every", every_value(d, *e1, ia, ib));
    add(ie2, "rtc::every", every_value(d, *e2, igone, igone));
    const std::string corners = d.member("rtc::shape", "corners");
    add(is, "rtc::shape",
        object("rtc::shape", {{"corners", list(corners, {pt_value(d.item(corners), s->corners[0]),
                                                         pt_value(d.item(corners), s->corners[1])})},
                              {"kind", number(s->kind)}}));
    for (const auto& [id, o] : objects)
        std::cout << "object " << roundtrip::print(o);
    // e2 was committed without a name and is missing here. The map sorts by name, so "first every"
    // is printed before "the shape".
    std::map<std::string, trel::obj_id> names{{"first every", ie1}, {"the shape", is}};
    for (const auto& [name, id] : names)
        std::cout << "name " << name << " -> " << static_cast<std::string>(id) << '\n';
    // Comes last because the values above were built by reading these objects; nothing reads them
    // afterwards.
    db.free_all();
    return 0;
}

} // namespace

// Returns 0 on success, 1 when the run fails and 2 for a wrong number of arguments. The library is
// initialised before anything else.
int main(int argc, char** argv)
{
    trel::init();
    if (argc != 4) {
        std::cerr << "usage: trel_roundtrip_compiled <port> <database> <seed>\n";
        return 2;
    }
    try {
        // The numbers are converted inside the try block, so a port such as "abc" throws here and
        // ends as a message and status 1.
        return run(std::stoi(argv[1]), argv[2], std::stoull(argv[3]));
    } catch (const std::exception& e) {
        std::cerr << "trel_roundtrip_compiled: " << e.what() << '\n';
        return 1;
    }
}
