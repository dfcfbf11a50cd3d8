// trel_route_writer: an application stores objects of the route classes
// (route_classes.h) by one route and prints every field of every object it
// stored, as route_dump.h writes them.
//
//     trel_route_writer <port> <database> <seed> <route>   (root's password on standard input)
//
// Routes: "define" (the class defined first, its objects committed),
// "commit" (committed without define()), "pointer", "owner", "owners" and
// "ref" (its objects reached only through a pointer, a std::unique_ptr, a
// vector of them or a trel::ref of a holder that is committed), "base"
// (only objects of a class derived from it are committed).

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/odb.h"
#include "client/tests/roundtrip/route_classes.h"
#include "client/tests/roundtrip/route_dump.h"

namespace {

// Values drawn from the seed, the awkward ones of each type among them.
class values {
public:
    // The odd multiplier is one-to-one modulo 2^64, so different seeds give the engine different
    // start values, and seeds that lie close together start far apart.
    explicit values(std::uint64_t seed) : _rng(seed * 0x9e3779b97f4a7c15ULL + 11) {}

    // Picks 3 and 4 both reach the default, so two draws in five are random bits cut to T's width.
    // For an unsigned T min() is 0 as well, which makes zero twice as likely as the maximum.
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
    template <class T>
    T real()
    {
        // The table is rebuilt on every call, so each call takes one draw for the last entry even
        // when another is chosen. That entry keeps 53 bits and divides by 2^53: a draw of 2^63
        // becomes 2^52, then 0.5, then 0. Before the conversion to T its range is -0.5 up to, but
        // not including, 0.5.
        const T awkward[] = {T(0),
                             -T(0),
                             std::numeric_limits<T>::infinity(),
                             -std::numeric_limits<T>::quiet_NaN(),
                             std::numeric_limits<T>::denorm_min(),
                             std::numeric_limits<T>::lowest(),
                             T(1) / T(3),
                             static_cast<T>(static_cast<double>(_rng() >> 11) / 9007199254740992.0 - 0.5)};
        return awkward[pick(0, 7)];
    }
    std::string text()
    {
        // The explicit length 8 carries the string past its NUL; built from the literal alone it
        // would end after "nul ".
        const std::string awkward[] = {"", "plain", "quote \" backslash \\", std::string("nul \0 in", 8),
                                       "\x01\x7f control", "\xff not utf-8", "caf\xc3\xa9"};
        return awkward[pick(0, 6)];
    }
    std::wstring wide()
    {
        const std::wstring awkward[] = {L"", L"wide \u00e9", std::wstring{wchar_t(0xd800), L'a'}};
        return awkward[pick(0, 2)];
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_rng); }

private:
    std::mt19937_64 _rng;
};

// Braces evaluate their items left to right, so the two draws have a fixed order. As arguments in
// parentheses they could be swapped.
rp::spot make_spot(values& v) { return {v.integer<std::int32_t>(), v.integer<std::int32_t>()}; }

// Expects a fresh item, since the containers are only added to. The values follow from the order
// of the draws, so moving a line changes what a given seed produces. The fields next and link are
// not touched here; the items lambda in run() sets them.
void fill(rp::item& i, values& v)
{
    i.weight = v.real<long double>();
    i.at = trel::time_point(std::chrono::nanoseconds(v.integer<std::int64_t>()));
    i.origin = make_spot(v);
    for (int n = v.pick(0, 2); n > 0; --n)
        i.notes.push_back(v.text());
    i.flag = v.pick(0, 1) == 1;
    i.letter = v.integer<char>();
    i.i8 = v.integer<signed char>();
    i.u8 = v.integer<unsigned char>();
    i.i16 = v.integer<std::int16_t>();
    i.u16 = v.integer<std::uint16_t>();
    i.i32 = v.integer<std::int32_t>();
    i.u32 = v.integer<std::uint32_t>();
    i.i64 = v.integer<std::int64_t>();
    i.u64 = v.integer<std::uint64_t>();
    i.f = v.real<float>();
    i.d = v.real<double>();
    // Drawn as 16 bits and then widened, so the value stays within 0 to 65535.
    i.wc = static_cast<wchar_t>(v.integer<std::uint16_t>());
    i.s = v.text();
    i.ws = v.wide();
    i.corner = make_spot(v);
    for (rp::spot& s : i.corners)
        s = make_spot(v);
    for (rp::tag& t : i.tags) {
        for (char& c : t.code)
            c = v.integer<char>();
        for (std::uint8_t& b : t.bytes)
            b = v.integer<std::uint8_t>();
        t.label = v.wide();
    }
    for (auto& row : i.grid)
        for (std::int32_t& g : row)
            g = v.integer<std::int32_t>();
    // Both counts may be 0, so an empty outer vector and empty inner rows occur.
    for (int n = v.pick(0, 2); n > 0; --n) {
        std::vector<std::int32_t> row;
        for (int m = v.pick(0, 3); m > 0; --m)
            row.push_back(v.integer<std::int32_t>());
        i.nested.push_back(row);
    }
    for (int n = v.pick(0, 3); n > 0; --n) {
        i.numbers.insert(v.integer<std::int32_t>());
        // The right side of an assignment is evaluated first, so the spot is drawn before the key.
        // A key that comes up twice overwrites its first entry: three rounds may leave fewer than
        // three entries here, while spots always gains three.
        i.hashed[v.text()] = make_spot(v);
        i.by_key[v.integer<std::int32_t>()] = {make_spot(v)};
        i.spots.push_back(make_spot(v));
    }
}

// The class comes from the pointer's static type, so the pointer must have the type the object is
// to be stored as.
template <class T>
trel::obj_ref ref_of(T* p)
{
    return trel::obj_ref(T::kmv_class, p);
}

using lines = route_dump::route_lines<rp::item, rp::by_pointer, rp::by_owner, rp::by_owners, rp::by_ref, rp::derived>;

// Returns the exit status: 0 after a complete dump, 2 for an unknown route, which is noticed only
// once the connection is made. Failures that throw are left to main().
int run(int port, const std::string& database, std::uint64_t seed, const std::string& route)
{
    std::string password;
    std::getline(std::cin, password);
    trel::odb db("127.0.0.1", port, trel::database_name(database), trel::user_id("root"), trel::password(password));
    // id_of() uses this pointer without a check, so it must be set before the first dump line is
    // made. It points at a local and is good only until run() returns.
    route_dump::connection() = &db;
    values v(seed);
    // Keyed by id, so the lines come out in id order whatever order a route adds them in.
    std::map<trel::obj_id, std::string> dump;
    // Addresses of the owning pointers inside the holders. They stay valid only while those
    // holders exist and their vectors do not grow.
    std::vector<std::unique_ptr<rp::item>*> owned;
    // Fills a completely before b. When linked, the two form a cycle, each reaching the other
    // through both a plain pointer and a trel::ref.
    const auto items = [&](rp::item* a, rp::item* b, bool linked) {
        fill(*a, v);
        fill(*b, v);
        if (!linked)
            return;
        a->next = b;
        b->next = a;
        a->link = trel::ref<rp::item>(ref_of(b));
        b->link = trel::ref<rp::item>(ref_of(a));
    };
    // Called after the commits of each route, because the text holds ids that the connection must
    // know: the item's own and the one next points at.
    const auto item_lines = [&](const rp::item* a, const rp::item* b) {
        for (const rp::item* i : {a, b})
            dump[db.objectid(ref_of(const_cast<rp::item*>(i)))] = lines::of_item(*i);
    };
    if (route == "define" || route == "commit") {
        if (route == "define")
            db.define(rp::item::kmv_class);
        auto* a = new rp::item;
        auto* b = new rp::item;
        items(a, b, true);
        // Only a is passed to commit(); b is reached through a's next and link, yet both are
        // dumped.
        db.commit(ref_of(a), trel::object_name("first"));
        item_lines(a, b);
    } else if (route == "pointer") {
        auto* a = new rp::item;
        auto* b = new rp::item;
        items(a, b, true);
        // Only the holders are passed to commit(), the first with a name and the second without.
        // The items are found through target.
        auto* h1 = new rp::by_pointer{a};
        auto* h2 = new rp::by_pointer{b};
        db.commit(ref_of(h1), trel::object_name("first"));
        db.commit(ref_of(h2));
        item_lines(a, b);
        for (const rp::by_pointer* h : {h1, h2})
            dump[db.objectid(ref_of(const_cast<rp::by_pointer*>(h)))] = lines::of_holder(*h);
    } else if (route == "owner") {
        auto* h1 = new rp::by_owner{std::make_unique<rp::item>()};
        auto* h2 = new rp::by_owner{std::make_unique<rp::item>()};
        items(h1->target.get(), h2->target.get(), true);
        db.commit(ref_of(h1), trel::object_name("first"));
        db.commit(ref_of(h2));
        item_lines(h1->target.get(), h2->target.get());
        for (rp::by_owner* h : {h1, h2}) {
            dump[db.objectid(ref_of(h))] = lines::of_owner(*h);
            owned.push_back(&h->target);
        }
    } else if (route == "owners") {
        auto* h = new rp::by_owners;
        // Both elements are added before any address is taken, since a later push_back could move
        // them and leave the entries of owned pointing at old storage.
        h->targets.push_back(std::make_unique<rp::item>());
        h->targets.push_back(std::make_unique<rp::item>());
        items(h->targets[0].get(), h->targets[1].get(), true);
        db.commit(ref_of(h), trel::object_name("first"));
        item_lines(h->targets[0].get(), h->targets[1].get());
        dump[db.objectid(ref_of(h))] = lines::of_owners(*h);
        for (std::unique_ptr<rp::item>& t : h->targets)
            owned.push_back(&t);
    } else if (route == "ref") {
        auto* a = new rp::item;
        auto* b = new rp::item;
        items(a, b, true);
        auto* h1 = new rp::by_ref{trel::ref<rp::item>(ref_of(a))};
        auto* h2 = new rp::by_ref{trel::ref<rp::item>(ref_of(b))};
        db.commit(ref_of(h1), trel::object_name("first"));
        db.commit(ref_of(h2));
        item_lines(a, b);
        for (const rp::by_ref* h : {h1, h2})
            dump[db.objectid(ref_of(const_cast<rp::by_ref*>(h)))] = lines::of_ref(*h);
    } else if (route == "base") {
        auto* a = new rp::derived;
        auto* b = new rp::derived;
        // Each is committed by its own class: no pointer or reference of
        // the base's type leads to it.
        items(a, b, false);
        a->extra = v.integer<std::int32_t>();
        b->extra = v.integer<std::int32_t>();
        db.commit(trel::obj_ref(rp::derived::kmv_class, a), trel::object_name("first"));
        db.commit(trel::obj_ref(rp::derived::kmv_class, b));
        for (const rp::derived* d : {a, b})
            dump[db.objectid(trel::obj_ref(rp::derived::kmv_class, const_cast<rp::derived*>(d)))] =
                lines::of_derived(*d);
    } else {
        std::cerr << "unknown route " << route << "\n";
        return 2;
    }
    // Printing waits until the whole dump is built, so an exception in a commit or a lookup leaves
    // standard output empty.
    for (const auto& [id, text] : dump)
        std::cout << text;
    // The model frees every object it holds, those an owning pointer of
    // another holds too: they are let go first, so each is freed once.
    for (std::unique_ptr<rp::item>* o : owned)
        (void)o->release();
    // Comes last because it ends the life of the objects; the dump holds finished text and no
    // longer needs them.
    db.free_all();
    return 0;
}

} // namespace

// Exits with 2 for a wrong argument count or an unknown route and with 1 for any std::exception.
// The numbers are parsed inside the try block, so a port that is no number also ends with 1.
int main(int argc, char** argv)
{
    trel::init();
    if (argc != 5) {
        std::cerr << "usage: trel_route_writer <port> <database> <seed> <route>\n";
        return 2;
    }
    try {
        return run(std::stoi(argv[1]), argv[2], std::stoull(argv[3]), argv[4]);
    } catch (const std::exception& e) {
        std::cerr << "trel_route_writer: " << e.what() << '\n';
        return 1;
    }
}
