/*
 * Turns a seed into a world: class descriptions in one or more versions, objects with a value for
 * each member, commit sizes and names. Types are invented first, embedded classes before those
 * that embed them, and values are then drawn by walking the descriptions. The table _types links
 * the two halves: keep() fills it, and set_for(), value_of() and members_of() look ids up in it
 * and throw when one is missing. One engine supplies every draw, so the order of calls is part of
 * the result. A generator serves a single make(), as its tables are never cleared.
 */
#include "client/tests/roundtrip/shape_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_builtin.h"
#include "rfx/types/type_desc_containers.h"

namespace roundtrip {

namespace {

using trel::cls_id;
using trel::obj_id;

// The primitives, by type id, with the bytes of their value.
struct primitive {
    const char* id;
    // The length of the value, which can be less than sizeof: a long double counts 10 bytes here,
    // without its padding.
    std::size_t bytes;
};
// primitive_type() draws from the whole table, so number_bytes() must cope with each row. Its
// general branch cuts a 64-bit number to size and so serves integers of up to 8 bytes; a wider
// type or another floating-point type needs a branch of its own.
constexpr primitive primitives[] = {
    {"trel::bool", 1},   {"trel::uint8", 1},  {"trel::sint8", 1},  {"trel::sint16", 2},     {"trel::uint16", 2},
    {"trel::sint32", 4}, {"trel::uint32", 4}, {"trel::sint64", 8}, {"trel::uint64", 8},     {"trel::float", 4},
    {"trel::double", 8}, {"trel::ldouble", 10}, {"trel::wchar", 4}, {"trel::time_point", 8},
};

// Null means "not a primitive". set_for() and value_of() rely on that to tell these ids from the
// ones they must find in _types.
const primitive* primitive_of(const std::string& id)
{
    for (const primitive& p : primitives)
        if (id == p.id)
            return &p;
    return nullptr;
}

// Copies the first n bytes as they lie in memory, so n must not exceed sizeof(T). On a
// little-endian machine these are the low bytes: 0x0102 with n = 2 gives 02 01.
template <class T>
std::string bytes_of(T v, std::size_t n = sizeof(T))
{
    std::string out(n, '\0');
    std::memcpy(out.data(), &v, n);
    return out;
}

template <class F, class I>
F from_bits(I bits)
{
    F v;
    std::memcpy(&v, &bits, sizeof(F));
    return v;
}

class generator {
public:
    explicit generator(std::uint64_t seed) : _rng(seed * 0x9e3779b97f4a7c15ULL + 1), _seed(seed)
    {
        // Puts the seed into every class name, so worlds of different seeds share no class: seed 7
        // gives rt7::S0 and rt7::P2_1.
        _ns = fmt::format("rt{}", seed);
    }

    world make()
    {
        world w;
        w.seed = _seed;
        // The names of the stored classes must exist before any part is made, because a part's
        // member may point at a stored class and one_of() needs a non-empty list.
        const int stored_classes = pick(1, 3);
        for (int i = 0; i < stored_classes; ++i)
            _stored.push_back(fmt::format("{}::S{}", _ns, i));
        // Parts from the deepest level up: a part embeds only deeper ones.
        for (int level = 3; level >= 1; --level)
            for (int i = 0, n = pick(0, 2); i < n; ++i)
                make_part(level, fmt::format("{}::P{}_{}", _ns, level, i));
        // The order is fixed by what each step reads: versions need the parts, objects need the
        // versions, and names need the objects.
        for (const std::string& cls : _stored)
            make_stored(cls, w);
        make_objects(w);
        make_names(w);
        return w;
    }

private:
    // Both ends are included, and lo must not exceed hi.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_rng); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    // The list must not be empty, since the upper bound would then be -1.
    template <class T>
    const T& one_of(const std::vector<T>& v)
    {
        return v[std::size_t(pick(0, int(v.size()) - 1))];
    }

    // ---- types ------------------------------------------------------------

    // Files a description under its id (the same id always means the same
    // description) and answers the id.
    std::string keep(std::unique_ptr<trel::type_desc> d)
    {
        // The id is read before d is handed over. If it is already filed, try_emplace keeps the
        // first description and the new one is dropped.
        const std::string id = d->id().text();
        _types.try_emplace(id, std::move(d));
        return id;
    }

    std::string primitive_type() { return primitives[std::size_t(pick(0, int(std::size(primitives)) - 1))].id; }

    // Higher numbers are deeper. Callers pass their own level plus one, so a class can never
    // contain itself, directly or through others, and every layout is finite. For level 3 the
    // search starts at 4, finds nothing and answers the empty string. All parts found are equally
    // likely, whatever their level.
    std::string part_at_or_below(int level)
    {
        std::vector<std::string> found;
        for (int l = std::max(level, 1); l <= 3; ++l)
            for (const std::string& p : _parts[l])
                found.push_back(p);
        return found.empty() ? std::string() : one_of(found);
    }

    // The id is spelled from the item and the length, so two equal arrays get the same id and
    // share one entry in _types, for example trel::array<trel::sint32, 3>.
    std::string array_of(const std::string& item, std::uint64_t length)
    {
        const std::string id = fmt::format("trel::array<{}, {}>", item, length);
        return keep(std::make_unique<trel::type_desc_array>(cls_id(id), cls_id(item), length));
    }
    std::string sequence_of(const std::string& item)
    {
        const std::string id = "trel::sequence<" + item + ">";
        return keep(std::make_unique<trel::type_desc_sequence>(cls_id(id), cls_id(item)));
    }
    std::string map_of(const std::string& key, const std::string& value)
    {
        const std::string id = "trel::map<" + key + ", " + value + ">";
        return keep(std::make_unique<trel::type_desc_map>(cls_id(id), cls_id(key), cls_id(value)));
    }

    // The type of an item, key or value inside a container at level.
    std::string item_type(int level, bool classes)
    {
        // Half the draws give a primitive and 15 in 100 a string. The next 20 give a class, but
        // fall through to the array when classes are not allowed or no deeper part exists, which
        // raises arrays from 15 to 35 in 100.
        const int r = pick(1, 100);
        if (r <= 50)
            return primitive_type();
        if (r <= 65)
            return chance(70) ? "trel::string" : "trel::wstring";
        if (r <= 85 && classes) {
            if (std::string part = part_at_or_below(level + 1); !part.empty())
                return part;
        }
        return array_of(primitive_type(), std::uint64_t(pick(1, 3)));
    }

    // The type of a member of a class at level (0: a stored class).
    std::string member_type(int level)
    {
        // The limits are cumulative percentages: 34 primitive, 8 string, 5 wide string, 13 array,
        // 10 sequence, 8 map, 10 embedded class, 6 pointer and 6 reference. Changing one limit
        // also changes the share of the kind after it.
        const int r = pick(1, 100);
        if (r <= 34)
            return primitive_type();
        if (r <= 42)
            return "trel::string";
        if (r <= 47)
            return "trel::wstring";
        if (r <= 60) {
            // A fixed-size array of numbers, strings, classes or arrays.
            const int k = pick(1, 100);
            std::string item;
            if (k <= 45)
                item = primitive_type();
            else if (k <= 55)
                item = "trel::string";
            else if (k <= 85)
                item = part_at_or_below(level + 1);
            // Reached with an empty item when k is above 85 or no deeper part exists. The item is
            // then an array itself, giving for instance trel::array<trel::array<trel::sint16, 2>,
            // 3>.
            if (item.empty())
                item = array_of(primitive_type(), std::uint64_t(pick(1, 3)));
            return array_of(item, std::uint64_t(pick(1, 3)));
        }
        if (r <= 70)
            return sequence_of(item_type(level, true));
        if (r <= 78) {
            // Keys are asked for with classes off, so a key is a primitive, a string or an array
            // of primitives.
            const std::string key = chance(10) ? array_of(primitive_type(), 2) : item_type(level, false);
            return map_of(key, item_type(level, true));
        }
        if (r <= 88) {
            // Without a deeper part the member becomes a primitive, so a member always gets a
            // type.
            if (std::string part = part_at_or_below(level + 1); !part.empty())
                return part;
            return primitive_type();
        }
        // Targets are stored classes, never parts, and may be the very class being described. That
        // is harmless to the layout, since a pointer or reference holds an id and embeds nothing.
        const std::string& target = one_of(_stored);
        if (r <= 94)
            return keep(std::make_unique<trel::type_desc_pointer>(cls_id(target + "*"), cls_id(target)));
        return keep(std::make_unique<trel::type_desc_smartref>(cls_id("trel::ref<" + target + ">"), cls_id(target)));
    }

    std::unique_ptr<trel::class_member> member(const std::string& name, int level)
    {
        return std::make_unique<trel::class_member>(cls_id(member_type(level)), trel::mbr_id(name));
    }

    // Bases of a class at level: parts below it, each at most once.
    void add_bases(trel::type_desc_class& c, int level)
    {
        std::vector<std::string> chosen;
        // About a third of the classes try for one or two bases. A repeated draw or a missing part
        // is skipped, not drawn again, so two tries may yield one base or none.
        for (int i = 0, n = chance(35) ? pick(1, 2) : 0; i < n; ++i) {
            const std::string base = part_at_or_below(level + 1);
            if (base.empty() || std::find(chosen.begin(), chosen.end(), base) != chosen.end())
                continue;
            chosen.push_back(base);
            c.add_base(std::make_unique<trel::type_desc_class::base_class>(cls_id(base), trel::cls_version()));
        }
    }

    void make_part(int level, const std::string& id)
    {
        auto c = std::make_unique<trel::type_desc_class>(cls_id(id), trel::cls_version());
        add_bases(*c, level);
        // Member names start again at p0 in each part; members_of() keeps those of different bases
        // apart by its prefix.
        for (int i = 0, n = pick(1, 4); i < n; ++i)
            c->add_member(member(fmt::format("p{}", i), level));
        keep(std::move(c));
        _parts[level].push_back(id);
    }

    // A set with the description of root and of every type it uses (targets
    // of pointers and references are not needed to lay a class out).
    std::shared_ptr<trel::type_desc_set> set_for(const trel::type_desc_class& root)
    {
        auto set = std::make_shared<trel::type_desc_set>();
        std::vector<std::string> open;
        // The root counts as seen from the start. Stored classes are not filed in _types, so
        // looking the root up there would throw.
        std::set<std::string> seen{root.id().text()};
        // Queues an id the first time it is met. Primitives and the two string types are left out
        // because _types has no entry for them.
        const auto need = [&](const cls_id& id) {
            if (!primitive_of(id.text()) && id.text() != "trel::string" && id.text() != "trel::wstring" &&
                seen.insert(id.text()).second)
                open.push_back(id.text());
        };
        // Pointers and references match no branch: their own description joins the set, but their
        // target is not followed.
        const auto uses = [&](const trel::type_desc& d) {
            if (const auto* c = dynamic_cast<const trel::type_desc_class*>(&d)) {
                for (auto b = c->base_begin(); b != c->base_end(); ++b)
                    need((*b)->type());
                for (auto m = c->mbr_begin(); m != c->mbr_end(); ++m)
                    need((*m)->type());
            } else if (const auto* s = dynamic_cast<const trel::type_desc_sequence*>(&d)) {
                need(s->item_type());
            } else if (const auto* m = dynamic_cast<const trel::type_desc_map*>(&d)) {
                need(m->key_type());
                need(m->value_type());
            }
        };
        uses(root);
        // The set gets copies, so _types keeps its own descriptions for the next version and for
        // drawing values.
        set->add(root.clone());
        // Works until no new type turns up. With a member of type trel::sequence<rt7::P1_0>, the
        // sequence is taken first and queues rt7::P1_0, whose bases and members are queued in
        // turn. Each id enters once, so the loop ends.
        while (!open.empty()) {
            const std::string id = open.back();
            open.pop_back();
            const auto it = _types.find(id);
            if (it == _types.end())
                throw std::logic_error("no description of " + id);
            uses(*it->second);
            set->add(it->second->clone());
        }
        return set;
    }

    void make_stored(const std::string& cls, world& w)
    {
        // The first version's members; each later one adds one or two and
        // may drop one. Now and then two versions share a number (a class
        // changed without its version raised).
        std::vector<std::unique_ptr<trel::class_member>> members;
        // Only ever counts up, so the name of a dropped member never returns with another type.
        int next_member = 0;
        for (int i = 0, n = pick(1, 5); i < n; ++i)
            members.push_back(member(fmt::format("m{}", next_member++), 0));
        // A scratch description that only holds the bases. They are drawn once and copied into
        // each version, so versions differ in their members alone.
        auto bases = std::make_unique<trel::type_desc_class>(cls_id(cls), trel::cls_version());
        add_bases(*bases, 0);
        const int count = pick(1, 3);
        // Lets the last version repeat the number before it: three versions are then numbered 0,
        // 1, 1 and two are numbered 0, 0.
        const bool shared_number = count > 1 && chance(25);
        for (int v = 0; v < count; ++v) {
            if (v > 0) {
                for (int i = 0, n = pick(1, 2); i < n; ++i)
                    members.push_back(member(fmt::format("m{}", next_member++), 0));
                // The range stops one short of the end, so the newest member survives and each
                // version has a member its predecessor lacked. From m0, m1 a second version may
                // add m2 and drop m0, leaving m1, m2.
                if (members.size() > 1 && chance(30))
                    members.erase(members.begin() + pick(0, int(members.size()) - 2));
            }
            const trel::cls_version number(unsigned(shared_number && v == count - 1 ? v - 1 : v));
            trel::type_desc_class desc(cls_id(cls), number);
            for (auto b = bases->base_begin(); b != bases->base_end(); ++b)
                desc.add_base(std::make_unique<trel::type_desc_class::base_class>(**b));
            // Members are copied because the list lives on to seed the next version.
            for (const auto& m : members)
                desc.add_member(std::make_unique<trel::class_member>(*m));
            std::shared_ptr<trel::type_desc_set> set = set_for(desc);
            class_version kept;
            kept.cls = cls;
            kept.version = number;
            // Looked up in the set, since the local desc ends with this turn of the loop, and done
            // before the set is moved into kept.
            kept.desc = set->find_class(cls_id(cls));
            kept.set = std::move(set);
            w.versions.push_back(std::move(kept));
        }
    }

    // ---- values -----------------------------------------------------------

    std::string number_bytes(const std::string& type)
    {
        // Drawn before the type is looked at, so every number costs this draw, even a bool that
        // makes no use of it.
        const int r = pick(1, 100);
        if (type == "trel::bool")
            return std::string(1, char(pick(0, 1)));
        if (type == "trel::float") {
            // Held as bit patterns and never passed through a float, so that a signalling NaN such
            // as 0x7fa00001 keeps its exact bits.
            static const std::uint32_t awkward[] = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000,
                                                    0xffc00000, 0x7fa00001, 0x00000001, 0x7f7fffff, 0x3dcccccd};
            const std::uint32_t bits = r <= 50 ? awkward[std::size_t(pick(0, 9))] : std::uint32_t(_rng());
            return bytes_of(bits);
        }
        if (type == "trel::double") {
            static const std::uint64_t awkward[] = {0,
                                                    0x8000000000000000ULL,
                                                    0x7ff0000000000000ULL,
                                                    0xfff0000000000000ULL,
                                                    0x7ff8000000000000ULL,
                                                    0xfff8000000000000ULL,
                                                    0x7ff4000000000123ULL,
                                                    0x0000000000000001ULL,
                                                    0x7fefffffffffffffULL,
                                                    0x3fb999999999999aULL};
            const std::uint64_t bits = r <= 50 ? awkward[std::size_t(pick(0, 9))] : _rng();
            return bytes_of(bits);
        }
        if (type == "trel::ldouble") {
            // Built anew on each call, so it takes a draw whichever entry is chosen. Shifting
            // right by 2 clears the sign and the top exponent bit, so the last entry is finite,
            // not negative and below 2.
            const long double awkward[] = {0.0L,
                                           -0.0L,
                                           1.0L / 3,
                                           std::numeric_limits<long double>::max(),
                                           std::numeric_limits<long double>::denorm_min(),
                                           std::numeric_limits<long double>::infinity(),
                                           -std::numeric_limits<long double>::infinity(),
                                           std::numeric_limits<long double>::quiet_NaN(),
                                           -std::numeric_limits<long double>::quiet_NaN(),
                                           static_cast<long double>(from_bits<double>(_rng() >> 2))};
            // Only the 10 value bytes are taken; the padding behind them has no defined content.
            return bytes_of(awkward[std::size_t(pick(0, 9))], 10);
        }
        const primitive* p = primitive_of(type);
        if (!p)
            throw std::logic_error("no primitive " + type);
        // Integers: zero, the extremes, -1, or random bits.
        std::uint64_t bits = _rng();
        // The shares are 15 percent zero, 15 all ones (-1, or the unsigned maximum), 10 the signed
        // minimum, 10 the signed maximum and the rest random. For a 2-byte type the two signed
        // extremes are 0x8000 and 0x7fff.
        if (r <= 15)
            bits = 0;
        else if (r <= 30)
            bits = ~std::uint64_t(0);
        else if (r <= 40)
            bits = std::uint64_t(1) << (p->bytes * 8 - 1);
        else if (r <= 50)
            bits = (std::uint64_t(1) << (p->bytes * 8 - 1)) - 1;
        return bytes_of(bits, p->bytes);
    }

    std::string text()
    {
        // The string with a NUL gives its length, 12, because it would otherwise end at the NUL.
        static const std::vector<std::string> awkward = {
            "",
            "plain",
            "quote \" backslash \\ slash / tab \t",
            std::string("nul \0 inside", 12),
            "control \x01\x1f\x7f end",
            "not utf-8 \xff\xfe\x80 end",
            "utf-8 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
            "\\u0041 is no escape",
            "nan",
            "{\"trel::class\" : \"x\"}, ",
            std::string(300, 'x'),
        };
        if (chance(70))
            return one_of(awkward);
        // Up to 12 bytes of any value, so NULs and invalid UTF-8 turn up here too.
        std::string out;
        for (int i = 0, n = pick(0, 12); i < n; ++i)
            out.push_back(static_cast<char>(pick(0, 255)));
        return out;
    }

    std::string wide_text()
    {
        // Kept as 32-bit numbers, so that lone surrogates and values beyond the Unicode range can
        // be listed.
        static const std::vector<std::vector<std::int32_t>> awkward = {
            {},
            {'w', 'i', 'd', 'e'},
            {0xe9, 0x20ac, 0x1f600},
            {0, 'x', 0},
            {0xd800, 'a', 0xdfff},
            {0x110000, 0x7fffffff, -1},
            {'"', '\\', '/', '\n'},
        };
        std::vector<std::int32_t> units = chance(70) ? one_of(awkward) : std::vector<std::int32_t>{};
        // Random units also replace the empty row when that is chosen. The count may be 0, so
        // empty text still occurs.
        if (units.empty())
            for (int i = 0, n = pick(0, 6); i < n; ++i)
                units.push_back(std::int32_t(_rng()));
        std::string out;
        for (const std::int32_t u : units)
            out += bytes_of(static_cast<wchar_t>(u));
        return out;
    }

    obj_id target_of(const std::string& target_class)
    {
        // One target in five is null and 15 in 100 are ids that no object has. The others name an
        // object of the class, possibly the one being filled.
        const int r = pick(1, 100);
        if (r <= 20)
            return obj_id::null();
        if (r <= 35) {
            const obj_id id(dangling_base() + std::uint64_t(pick(0, 3)));
            // Records only ids that were really used, so the world can list them. With four to
            // choose from, several members may share one.
            _dangling.insert(id);
            return id;
        }
        const auto it = _ids_of_class.find(target_class);
        if (it == _ids_of_class.end() || it->second.empty())
            return obj_id::null();
        return one_of(it->second);
    }

    value value_of(const std::string& type)
    {
        // Recursion ends because a class embeds only deeper parts, while pointers and references
        // yield an id without visiting the target.
        value v;
        if (primitive_of(type)) {
            v.what = value::kind::number;
            v.type = type;
            v.bytes = number_bytes(type);
            return v;
        }
        if (type == "trel::string") {
            v.what = value::kind::text;
            v.bytes = text();
            return v;
        }
        if (type == "trel::wstring") {
            v.what = value::kind::wide;
            v.bytes = wide_text();
            return v;
        }
        const auto it = _types.find(type);
        if (it == _types.end())
            throw std::logic_error("no description of " + type);
        const trel::type_desc& d = *it->second;
        // Returns at once, as class_value() fills in the kind and type itself.
        if (const auto* c = dynamic_cast<const trel::type_desc_class*>(&d))
            return class_value(*c);
        v.type = type;
        if (const auto* a = dynamic_cast<const trel::type_desc_array*>(&d)) {
            v.what = value::kind::sequence;
            for (std::uint64_t i = 0; i < a->length(); ++i)
                v.items.push_back(value_of(a->item_type().text()));
        } else if (const auto* s = dynamic_cast<const trel::type_desc_sequence*>(&d)) {
            v.what = value::kind::sequence;
            for (int i = 0, n = pick(0, 3); i < n; ++i)
                v.items.push_back(value_of(s->item_type().text()));
        } else if (const auto* m = dynamic_cast<const trel::type_desc_map*>(&d)) {
            v.what = value::kind::map;
            // Keys and values alternate in items, so entry i lies at 2i and 2i + 1 and the size is
            // always even. Keys are drawn independently of each other, so equal ones may occur.
            for (int i = 0, n = pick(0, 3); i < n; ++i) {
                v.items.push_back(value_of(m->key_type().text()));
                v.items.push_back(value_of(m->value_type().text()));
            }
        } else if (const auto* p = dynamic_cast<const trel::type_desc_pointer*>(&d)) {
            v.what = value::kind::pointer;
            v.id = target_of(p->pointed_to_type().text());
        } else if (const auto* r = dynamic_cast<const trel::type_desc_smartref*>(&d)) {
            v.what = value::kind::smartref;
            v.id = target_of(r->pointed_to_type().text());
        } else {
            throw std::logic_error("a description of no known kind: " + type);
        }
        return v;
    }

    // The members of c, bases first, keyed as the layout walk keys them.
    void members_of(const trel::type_desc_class& c, const std::string& prefix, value& into)
    {
        // Each base adds its id to the prefix. If rt7::S0 derives from rt7::P1_0 and that from
        // rt7::P2_1, the innermost p0 gets the key rt7::P1_0::rt7::P2_1::p0, while a member of S0
        // itself is plain m0.
        for (auto b = c.base_begin(); b != c.base_end(); ++b) {
            const auto it = _types.find((*b)->type().text());
            const auto* base = it == _types.end() ? nullptr : dynamic_cast<const trel::type_desc_class*>(it->second.get());
            if (!base)
                throw std::logic_error("no description of base " + (*b)->type().text());
            members_of(*base, prefix + base->id().text() + "::", into);
        }
        for (auto m = c.mbr_begin(); m != c.mbr_end(); ++m)
            into.members.emplace_back(prefix + (*m)->name().text(), value_of((*m)->type().text()));
    }

    value class_value(const trel::type_desc_class& c)
    {
        value v;
        v.what = value::kind::object;
        v.type = c.id().text();
        // The prefix starts empty again, so the keys of an embedded object are relative to it and
        // not to the object around it.
        members_of(c, {}, v);
        return v;
    }

    // Each seed has a block of 8192 ids, so worlds of neighbouring seeds do not collide.
    std::uint64_t id_base() const { return 0x0100000000000000ULL + _seed * 8192; }
    // The upper half of the block is for ids without an object. At most 3 classes with 3 versions
    // of 3 objects give 27 real ids, far below this half.
    std::uint64_t dangling_base() const { return id_base() + 4096; }

    void make_objects(world& w)
    {
        // Ids first, so that any object may point at any other (itself
        // too), whenever it is made.
        std::vector<std::size_t> of_version;
        // Each version gets at least one object, so no description goes unused and make_names()
        // has objects to choose from.
        for (std::size_t v = 0; v < w.versions.size(); ++v)
            for (int i = 0, n = pick(1, 3); i < n; ++i)
                of_version.push_back(v);
        // Mixes the versions, so that a commit can hold objects of several classes and versions.
        std::shuffle(of_version.begin(), of_version.end(), _rng);
        std::vector<obj_id> ids;
        for (std::size_t i = 0; i < of_version.size(); ++i) {
            // Starts at the base plus 1, in the shuffled order, so ids rise with the position in
            // w.objects.
            ids.emplace_back(id_base() + i + 1);
            _ids_of_class[w.versions[of_version[i]].cls].push_back(ids.back());
        }
        for (std::size_t i = 0; i < of_version.size(); ++i) {
            const class_version& v = w.versions[of_version[i]];
            stored_object o;
            o.version = of_version[i];
            o.values.id = ids[i];
            o.values.cls = v.cls;
            o.values.version = v.version;
            // The class's own description, by its version's set: the world
            // table holds the parts it uses.
            o.values.body.what = value::kind::object;
            o.values.body.type = v.cls;
            members_of(*v.desc, {}, o.values.body);
            w.objects.push_back(std::move(o));
        }
        // One to three commits.
        std::size_t left = w.objects.size();
        // The sizes add up to the number of objects. With 10 objects, draws of 4 and 9 give
        // commits of 4 and 6, the second cut to what is left.
        while (left > 0) {
            const std::size_t n = std::min(left, std::size_t(pick(1, int(w.objects.size()))));
            w.commits.push_back(n);
            left -= n;
        }
        // Copied only now because target_of() fills the set while the values are drawn. Ids
        // without an object that make_names() uses are not in it.
        w.dangling = _dangling;
    }

    void make_names(world& w)
    {
        static const std::vector<std::string> names = {"first", "with space", "caf\xc3\xa9", "quote \" and \\",
                                                       "trel::class", "x"};
        for (int i = 0, n = pick(0, 3); i < n; ++i) {
            // About one name in seven leads to an id that no object has, kept clear of those
            // target_of() hands out by the extra 100.
            const obj_id id =
                chance(85) ? w.objects[std::size_t(pick(0, int(w.objects.size()) - 1))].values.id
                           : obj_id(dangling_base() + 100 + std::uint64_t(i));
            // The number at the end keeps names apart when the same text is drawn twice, and the
            // seed keeps worlds apart: seed 7 may give "s7 x1".
            w.names[fmt::format("s{} {}{}", _seed, one_of(names), i)] = id;
        }
    }

    std::mt19937_64 _rng;
    std::uint64_t _seed;
    std::string _ns;
    std::vector<std::string> _stored;
    // Indexed by level, 1 to 3. Level 0 means the stored classes, whose names are in _stored.
    std::vector<std::string> _parts[4];
    std::map<std::string, std::unique_ptr<trel::type_desc>> _types;
    // Filled for all objects before the first value is drawn, which is what allows pointers to
    // objects made later.
    std::map<std::string, std::vector<obj_id>> _ids_of_class;
    std::set<obj_id> _dangling;
};

} // namespace

world generate(std::uint64_t seed) { return generator(seed).make(); }

std::string summary(const world& w)
{
    // A class has one entry in w.versions for each version, so a set is needed to count it once.
    std::set<std::string> classes;
    for (const class_version& v : w.versions)
        classes.insert(v.cls);
    return fmt::format("seed {}: {} classes, {} stored versions, {} objects in {} commits, {} names, {} dangling ids",
                       w.seed, classes.size(), w.versions.size(), w.objects.size(), w.commits.size(),
                       w.names.size(), w.dangling.size());
}

} // namespace roundtrip
