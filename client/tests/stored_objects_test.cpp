// An application's objects come back from treld exactly as it stored them:
// every kind of member, read by a process that never made a serializer of
// the classes; cached objects refreshed after another client's commit; and
// read-increment-commit races between two processes, with each way a client
// recovers from a refused commit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/tests/live_treld.h"
#include "catalogue/fetch_options.h"
#include "error/server_exceptions.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "trel/rfx.h"

namespace storedobjects {

// A linked node: raw pointer and smart reference, in cycles.
struct node {
    // Has to be spelled out, because the constructor taking a name suppresses the implicit default
    // one.
    node() = default;
    explicit node(std::string n) : name(std::move(n)) {}

    std::string name;
    // A bare pointer that the node does not delete; with cycles, each node has to be deleted once
    // by whoever holds them all.
    node* next = nullptr;
    trel::ref<node> link;

    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::name, "name");
        c.member(&node::next, "next");
        c.member(&node::link, "link");
    }
    static inline trel::cls<node> kmv_class{"storedobjects::node"};
};

// An embedded class with a fixed-size array of its own.
struct part {
    std::int16_t a = 0;
    char tag[2] = {};
    std::string s;

    // The tag characters are compared one by one, since == on two arrays compares addresses.
    // Comparisons of vectors and maps of part go through this operator.
    bool operator==(const part& o) const { return a == o.a && tag[0] == o.tag[0] && tag[1] == o.tag[1] && s == o.s; }
    bool operator<(const part& o) const { return a < o.a; }

    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::a, "a");
        c.member(&part::tag, "tag");
        c.member(&part::s, "s");
    }
    static inline trel::cls<part> kmv_class{"storedobjects::part"};
};

// One member of every kind, fixed-size arrays first, in the middle and last.
struct every_kind {
    // Holds four characters and no terminator once sample() has filled it, so read it by length
    // and not as a C string.
    char code[4] = {};
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    std::int32_t mid[3] = {};
    float f = 0;
    double zero = 0;
    double nan = 0;
    double inf = 0;
    double ninf = 0;
    long double ld = 0;
    bool flag = false;
    wchar_t wc = 0;
    std::string words[2];
    std::string s;
    std::wstring ws;
    std::vector<std::int32_t> vi;
    std::list<std::string> ls;
    std::set<std::int64_t> si;
    std::map<std::string, double> md;
    std::vector<part> vp;
    std::map<std::int32_t, part> mp;
    part embedded;
    node* ptr = nullptr;
    trel::ref<node> ref;
    double tail[2] = {};

    static void kmv_class_init(trel::cls<every_kind>& c)
    {
        // A new member needs a line here, a value in sample() and an entry in differences();
        // without the last, the tests would not notice that it is lost.
        c.member(&every_kind::code, "code");
        c.member(&every_kind::i8, "i8");
        c.member(&every_kind::u8, "u8");
        c.member(&every_kind::i16, "i16");
        c.member(&every_kind::u16, "u16");
        c.member(&every_kind::i32, "i32");
        c.member(&every_kind::u32, "u32");
        c.member(&every_kind::i64, "i64");
        c.member(&every_kind::u64, "u64");
        c.member(&every_kind::mid, "mid");
        c.member(&every_kind::f, "f");
        c.member(&every_kind::zero, "zero");
        c.member(&every_kind::nan, "nan");
        c.member(&every_kind::inf, "inf");
        c.member(&every_kind::ninf, "ninf");
        c.member(&every_kind::ld, "ld");
        c.member(&every_kind::flag, "flag");
        c.member(&every_kind::wc, "wc");
        c.member(&every_kind::words, "words");
        c.member(&every_kind::s, "s");
        c.member(&every_kind::ws, "ws");
        c.member(&every_kind::vi, "vi");
        c.member(&every_kind::ls, "ls");
        c.member(&every_kind::si, "si");
        c.member(&every_kind::md, "md");
        c.member(&every_kind::vp, "vp");
        c.member(&every_kind::mp, "mp");
        c.member(&every_kind::embedded, "embedded");
        c.member(&every_kind::ptr, "ptr");
        c.member(&every_kind::ref, "ref");
        c.member(&every_kind::tail, "tail");
    }
    static inline trel::cls<every_kind> kmv_class{"storedobjects::every_kind"};
};

// What a client caches and another changes: a container of each kind,
// embedded objects, a pointer and a smart reference.
struct shelf {
    std::vector<std::string> items;
    std::vector<std::int32_t> counts;
    std::map<std::string, std::int32_t> index;
    std::set<std::int32_t> ids;
    std::list<std::string> notes;
    std::vector<part> parts;
    part label;
    node* top = nullptr;
    trel::ref<node> link;

    static void kmv_class_init(trel::cls<shelf>& c)
    {
        // A new member also needs a value in first_state, an edit in changes() and an expectation
        // in the refresh test.
        c.member(&shelf::items, "items");
        c.member(&shelf::counts, "counts");
        c.member(&shelf::index, "index");
        c.member(&shelf::ids, "ids");
        c.member(&shelf::notes, "notes");
        c.member(&shelf::parts, "parts");
        c.member(&shelf::label, "label");
        c.member(&shelf::top, "top");
        c.member(&shelf::link, "link");
    }
    static inline trel::cls<shelf> kmv_class{"storedobjects::shelf"};
};

// Holds nothing but the number raced for, so a lost increment shows as a total that is too low.
struct counter {
    std::int64_t value = 0;

    static void kmv_class_init(trel::cls<counter>& c) { c.member(&counter::value, "value"); }
    static inline trel::cls<counter> kmv_class{"storedobjects::counter"};
};

namespace {

using trel::obj_id;
using trel::obj_ref;

// Takes the class from the static type of p, so T must have a static kmv_class, and p must not
// point to a base of the real object.
template <class T>
obj_ref ref_of(T* p)
{
    return obj_ref(T::kmv_class, p);
}

// One server for the whole suite. The code run in child processes logs in through this pointer as
// well.
livetreld::live_treld* server = nullptr;

class StoredObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new livetreld::live_treld;
        // The first database is the source of the backups, the next two take the restored copies,
        // and the last two serve one test each, so no test meets objects of another. start gives
        // the reason of a failure as text, empty on success.
        const std::string failure = server->start({"kinds", "kinds_records", "kinds_text", "refresh", "race"});
        ASSERT_EQ(failure, "");
    }
    static void TearDownTestSuite()
    {
        server->stop();
        delete server;
        server = nullptr;
    }
};

// The object every_kind_test stores, its nodes made anew for each call.
every_kind* sample()
{
    auto* e = new every_kind;
    std::copy_n("ABCD", 4, e->code);
    e->i8 = -128;
    e->u8 = 255;
    e->i16 = -32768;
    e->u16 = 65535;
    // 2147483648 does not fit a 32-bit int, so the literal would have a wider type before the
    // minus applies; this form stays within int.
    e->i32 = -2147483647 - 1;
    e->u32 = 4294967295u;
    e->i64 = std::numeric_limits<std::int64_t>::min();
    e->u64 = std::numeric_limits<std::uint64_t>::max();
    e->mid[0] = 7;
    e->mid[1] = -8;
    e->mid[2] = 9;
    e->f = 1.5f;
    // Equal to 0.0 under ==, so only the sign bit can show a loss; differences() looks at it
    // through same_bits.
    e->zero = -0.0;
    e->nan = std::numeric_limits<double>::quiet_NaN();
    e->inf = std::numeric_limits<double>::infinity();
    e->ninf = -std::numeric_limits<double>::infinity();
    // One third has no finite binary form, so the value uses the full precision of long double,
    // and a detour through a narrower double would change it.
    e->ld = 1.0L / 3;
    e->flag = true;
    e->wc = L'\u00e9';
    e->words[0] = "first";
    // The same letter is stored here as two UTF-8 bytes, and in wc and ws as a wide character.
    e->words[1] = "second \xc3\xa9";
    e->s = "text";
    e->ws = L"wide \u00e9";
    e->vi = {3, -1, 4};
    // The empty string stands between two others, so losing an item of no length would also move
    // "z".
    e->ls = {"x", "", "z"};
    e->si = {5, -6};
    e->md = {{"pi", 3.14}, {"e", 2.71}};
    e->vp = {part{1, {'p', 'q'}, "one"}, part{2, {'r', 's'}, "two"}};
    e->mp = {{10, part{3, {'t', 'u'}, "three"}}};
    e->embedded = part{4, {'v', 'w'}, "four"};
    auto* a = new node("a");
    auto* b = new node("b");
    // The two nodes form a cycle: next leads from a to b and back. b is reached three ways, by a's
    // next, by a's link and by the object's ref, and must come back as one node. b's own link
    // stays empty.
    a->next = b;
    b->next = a;
    a->link = trel::ref<node>(b);
    e->ptr = a;
    e->ref = trel::ref<node>(b);
    e->tail[0] = -2.5;
    // Far outside the range of float, so a narrowing on the way could not go unseen.
    e->tail[1] = 1e300;
    return e;
}

// Describes a node by names, since a node read back has another address than the sample's. It
// follows next twice at most, so a cycle ends: a gives "a->b->a", b gives "b->a->b", and a node
// without next gives "a->null".
std::string node_text(const node* n)
{
    if (!n)
        return "null";
    std::string t = n->name + "->" + (n->next ? n->next->name : "null");
    if (n->next && n->next->next)
        t += "->" + n->next->next->name;
    return t;
}

// The members that differ, by name.
std::vector<std::string> differences(const every_kind& w, const every_kind& g)
{
    // -0.0 == 0.0 holds, so the sign is compared as well. A NaN equals nothing, itself included,
    // which is why the nan entry asks isnan of the value read instead.
    const auto same_bits = [](double x, double y) { return std::signbit(x) == std::signbit(y) && (x == y); };
    // All checks are made before any is reported, so one run names every member that differs. The
    // entry for ptr's link compares two addresses within g: link and next must lead to the same
    // node, not to two copies of it. It tests g.ptr first, as a lost pointer would be null.
    const std::vector<std::pair<const char*, bool>> checks{
        {"code", std::equal(w.code, w.code + 4, g.code)},
        {"i8", w.i8 == g.i8},
        {"u8", w.u8 == g.u8},
        {"i16", w.i16 == g.i16},
        {"u16", w.u16 == g.u16},
        {"i32", w.i32 == g.i32},
        {"u32", w.u32 == g.u32},
        {"i64", w.i64 == g.i64},
        {"u64", w.u64 == g.u64},
        {"mid", std::equal(w.mid, w.mid + 3, g.mid)},
        {"f", w.f == g.f},
        {"zero", same_bits(w.zero, g.zero)},
        {"nan", std::isnan(g.nan)},
        {"inf", w.inf == g.inf},
        {"ninf", w.ninf == g.ninf},
        {"ld", w.ld == g.ld},
        {"flag", w.flag == g.flag},
        {"wc", w.wc == g.wc},
        {"words", w.words[0] == g.words[0] && w.words[1] == g.words[1]},
        {"s", w.s == g.s},
        {"ws", w.ws == g.ws},
        {"vi", w.vi == g.vi},
        {"ls", w.ls == g.ls},
        {"si", w.si == g.si},
        {"md", w.md == g.md},
        {"vp", w.vp == g.vp},
        {"mp", w.mp == g.mp},
        {"embedded", w.embedded == g.embedded},
        {"ptr", node_text(w.ptr) == node_text(g.ptr)},
        {"ref", node_text(w.ref.ptr_t()) == node_text(g.ref.ptr_t())},
        {"ptr's link", g.ptr && g.ptr->link.ptr_t() == g.ptr->next},
        {"tail", std::equal(w.tail, w.tail + 2, g.tail)},
    };
    std::vector<std::string> differ;
    for (const auto& [name, same] : checks)
        if (!same)
            differ.push_back(name);
    return differ;
}

// One stored object is read in four ways: by its id, through the server's description of its
// class, and from a restore of each backup form. All are compared with a second sample built in
// this process, so nothing of the writer's memory is needed.
TEST_F(StoredObjects, EveryMemberKindReadsBackInAProcessThatNeverMadeItsSerializer)
{
    // The writer is a process of its own: this one never makes a serializer
    // of these classes and reads them by what the server sends.
    const livetreld::child_result written = livetreld::in_child([] {
        auto db = server->login("kinds");
        db->define(every_kind::kmv_class);
        db->define(node::kmv_class);
        every_kind* e = sample();
        // Names e alone, yet the later checks on ptr and ref expect both nodes to be stored with
        // it.
        db->commit(ref_of(e));
        // The child's memory is out of reach here, so only the id comes back, as text.
        return static_cast<std::string>(db->objectid(ref_of(e)));
    });
    ASSERT_TRUE(written.ok) << written.text;
    // The text form of an id is hexadecimal, hence base 16. The assertion above has to come first:
    // after a failed child the text need not be a number, and stoull would throw.
    const obj_id id(std::stoull(written.text, nullptr, 16));

    // The unique_ptr frees the object but not its two nodes, which are deleted at the end of the
    // test.
    const std::unique_ptr<every_kind> want(sample());
    const auto read_back = [&](const std::string& database) {
        // Each call logs in anew, so what it compares was not left in memory by an earlier call.
        auto db = server->login(database);
        obj_ref target;
        const obj_ref found = db->request(target, id);
        // ptr() says nothing of the type, so the class is checked before the cast. On a mismatch
        // the returned text differs from the empty list the callers expect, and so shows up in
        // their failure message.
        if (found.cls() != &every_kind::kmv_class)
            return std::vector<std::string>{"not read"};
        return differences(*want, *static_cast<const every_kind*>(found.ptr()));
    };
    EXPECT_EQ(read_back("kinds"), std::vector<std::string>{});

    {
        // By the server's description alone: the fixed-size arrays are laid
        // out in place, every item where the record has it.
        auto db = server->login("kinds");
        db->load_types();
        std::vector<trel::internalized_instance> found;
        db->select(obj_ref(&trel::cls_reg::get_cls_base<std::vector<trel::internalized_instance>>(), &found),
                   new trel::SelectAll(every_kind::kmv_class.clsid(), trel::SelectAll::no_limit, 0),
                   trel::fetch_options());
        // The child committed one object of this class; the checks below use found[0] and need it
        // to exist.
        ASSERT_EQ(found.size(), 1u);
        const auto items = [&](const char* name) {
            return found[0][trel::field_name(name)];
        };
        ASSERT_EQ(items("code").size(), 4u);
        for (std::uint64_t i = 0; i < 4; ++i)
            EXPECT_EQ(*items("code")[i].ptr(), want->code[i]) << i;
        ASSERT_EQ(items("mid").size(), 3u);
        // The address returned by ptr() does not carry the item's type, so the cast has to name
        // the type that every_kind declares.
        for (std::uint64_t i = 0; i < 3; ++i)
            EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(items("mid")[i].ptr()), want->mid[i]) << i;
        ASSERT_EQ(items("tail").size(), 2u);
        // tail is the last member and this its last item, so a wrong size or offset of something
        // before it can show here.
        EXPECT_EQ(*reinterpret_cast<const double*>(items("tail")[1].ptr()), want->tail[1]);
        // i32 comes after the array code and before mid, so it checks a plain member that follows
        // a fixed-size array.
        EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(items("i32").ptr()), want->i32);
        ASSERT_EQ(items("words").size(), 2u);
        EXPECT_EQ(*static_cast<const std::string*>(
                      items("words")[1].obj_ref(trel::cls_reg::get_cls_base<std::string>()).ptr()),
                  want->words[1]);
    }

    // Both backup forms restore every member as stored.
    auto source = server->login("kinds");
    // The same bits go to the backup and to the restore, as both must speak of the same form; no
    // bit set stands for text.
    for (const auto& [copy, bits] : {std::pair{"kinds_records", trel::odb::backup_options::record_form},
                                     std::pair{"kinds_text", 0u}}) {
        SCOPED_TRACE(copy);
        std::stringstream file;
        source->backup_database(file, trel::odb::backup_options{bits});
        auto target = server->login(copy);
        target->restore_database(file, trel::odb::restore_options{bits});
        // Asks for the id of the original object, so the restore has to keep ids as well as
        // values.
        EXPECT_EQ(read_back(copy), std::vector<std::string>{});
    }
    // b goes first because it is reached through a. The object's ref names b again and must not
    // lead to a second delete.
    delete want->ptr->next;
    delete want->ptr;
}

// A shelf as stored first, and the changes another client commits.
void first_state(shelf& s, node* top, node* other)
{
    // Three items in each container, two in parts, leave room both to shorten and to grow; the
    // test checks the three items before it changes anything.
    s.items = {"a", "b", "c"};
    s.counts = {1, 2, 3};
    s.index = {{"a", 1}, {"b", 2}, {"c", 3}};
    s.ids = {1, 2, 3};
    s.notes = {"x", "y", "z"};
    s.parts = {part{1, {'a', 'b'}, "one"}, part{2, {'c', 'd'}, "two"}};
    s.label = part{5, {'e', 'f'}, "label"};
    s.top = top;
    s.link = trel::ref<node>(other);
}

struct change {
    const char* name;
    // Gets both nodes as well as the shelf, so a change can point its links elsewhere without
    // making new nodes.
    std::function<void(shelf&, node* top, node* other)> apply;
};

const std::vector<change>& changes()
{
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid.
    static const std::vector<change> all{
        {"every container shortened",
         [](shelf& s, node*, node*) {
             // The one remaining item also gets another value, so a refresh that only cuts the
             // tail off is caught as well as one that leaves old items behind.
             s.items = {"A"};
             s.counts = {9};
             s.index = {{"a", 99}};
             s.ids = {9};
             s.notes = {"X"};
             s.parts = {part{7, {'g', 'h'}, "seven"}};
         }},
        {"every container grown",
         [](shelf& s, node*, node*) {
             s.items.push_back("d");
             s.counts.push_back(4);
             s.index["d"] = 4;
             // Growing also changes an entry that was there, and notes grows at the front, which
             // moves every old item by one: w, x, y, z.
             s.index["a"] = -1;
             s.ids.insert(4);
             s.notes.push_front("w");
             s.parts.push_back(part{3, {'i', 'j'}, "three"});
         }},
        {"every container emptied, links cleared",
         [](shelf& s, node*, node*) {
             s.items.clear();
             s.counts.clear();
             s.index.clear();
             s.ids.clear();
             s.notes.clear();
             s.parts.clear();
             // The cached copy still has both links set, so the refresh must bring them back to
             // null and not merely skip an absent target.
             s.top = nullptr;
             s.link = trel::ref<node>();
         }},
        {"embedded object and links changed",
         [](shelf& s, node* top, node* other) {
             s.label = part{6, {'k', 'l'}, "relabelled"};
             // Exchanges the targets of the two links and leaves the containers alone, so a
             // refresh must also keep what did not change.
             s.top = other;
             s.link = trel::ref<node>(top);
         }},
    };
    return all;
}

struct recovery {
    const char* name;
    // Gets the caching login and the object held there; the ways that work on the whole cache
    // ignore the second.
    std::function<void(trel::odb&, const obj_ref&)> refresh;
};

const std::vector<recovery>& refreshes()
{
    static const std::vector<recovery> all{
        {"update(obj)", [](trel::odb& db, const obj_ref& r) { db.update(r); }},
        {"update_all()", [](trel::odb& db, const obj_ref&) { db.update_all(); }},
        {"revert_all()", [](trel::odb& db, const obj_ref&) { db.revert_all(); }},
    };
    return all;
}

// Each login has node objects of its own, so links are compared by the name of their target and
// not by address.
std::string name_of(const node* n) { return n ? n->name : "null"; }

// Runs every way of refreshing against every change, 3 times 4 rounds. Two logins stand for two
// clients, each with its own copy, and every round stores a new shelf, so none starts from what
// another left.
TEST_F(StoredObjects, ARefreshedObjectEqualsTheServersCopy)
{
    auto writer = server->login("refresh");
    auto cached = server->login("refresh");
    writer->define(shelf::kmv_class);
    writer->define(node::kmv_class);
    for (const recovery& r : refreshes())
        for (const change& c : changes()) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            auto* top = new node("top");
            auto* other = new node("other");
            auto* stored = new shelf;
            first_state(*stored, top, other);
            writer->commit(ref_of(stored));
            const obj_id id = writer->objectid(ref_of(stored));

            obj_ref target;
            // Has to come before the change is committed, otherwise the cached login would have no
            // outdated copy to refresh.
            const obj_ref read = cached->request(target, id);
            auto* held = static_cast<shelf*>(read.ptr());
            ASSERT_NE(held, nullptr);
            ASSERT_EQ(held->items.size(), 3u);

            c.apply(*stored, top, other);
            // The change was made through a plain pointer, so the login is told of it before the
            // commit.
            writer->updated(ref_of(stored));
            writer->commit(ref_of(stored));

            r.refresh(*cached, read);
            // held is the pointer from before the refresh and is not requested again: the refresh
            // has to change the object in place.
            EXPECT_EQ(held->items, stored->items);
            EXPECT_EQ(held->counts, stored->counts);
            EXPECT_EQ(held->index, stored->index);
            EXPECT_EQ(held->ids, stored->ids);
            EXPECT_EQ(held->notes, stored->notes);
            EXPECT_EQ(held->parts, stored->parts);
            EXPECT_EQ(held->label, stored->label);
            EXPECT_EQ(name_of(held->top), name_of(stored->top));
            EXPECT_EQ(name_of(held->link.ptr_t()), name_of(stored->link.ptr_t()));
        }
}

// How a client reads the counter at the start of a cycle and again after a
// refused commit.
struct reader {
    const char* name;
    // held is empty in the first cycle and afterwards names the object to refresh. The result is
    // the counter behind held, which the racer increments.
    std::function<counter*(trel::odb&, const obj_id&, obj_ref&)> read;
};

// Leaves the reference in held, because the racer passes it to updated and commit, and the next
// cycle may refresh it. Readers that can only refresh use this for their first read.
counter* requested(trel::odb& db, const obj_id& id, obj_ref& held)
{
    obj_ref target;
    held = db.request(target, id);
    return static_cast<counter*>(held.ptr());
}

// For each way of reading, two processes add 1 to the same counter 60 times each, so it must end
// at 120. A commit that overwrote the other's would leave less.
TEST_F(StoredObjects, TwoProcessesIncrementingOneCounterLoseNoIncrement)
{
    constexpr int cycles = 60;
    const std::vector<reader> readers{
        {"update(obj)",
         [](trel::odb& db, const obj_id& id, obj_ref& held) {
             if (!held.ptr())
                 return requested(db, id, held);
             db.update(held);
             return static_cast<counter*>(held.ptr());
         }},
        {"request again", [](trel::odb& db, const obj_id& id, obj_ref& held) { return requested(db, id, held); }},
        {"revert_all()",
         [](trel::odb& db, const obj_id& id, obj_ref& held) {
             if (!held.ptr())
                 return requested(db, id, held);
             db.revert_all();
             return static_cast<counter*>(held.ptr());
         }},
        {"free_all()",
         [](trel::odb& db, const obj_id& id, obj_ref& held) {
             // held is assigned anew right after this, before anything looks at the object it
             // named.
             db.free_all();
             return requested(db, id, held);
         }},
    };
    auto db = server->login("race");
    db->define(counter::kmv_class);
    for (const reader& r : readers) {
        SCOPED_TRACE(r.name);
        // A new counter for each reader starts at 0, so the expected total does not depend on the
        // rounds before.
        auto* start = new counter;
        db->commit(ref_of(start));
        const obj_id id = db->objectid(ref_of(start));

        // Both start together, each after its login, at a byte from the pipe.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        // Runs in each child and returns its number of refused commits as text, which the parent
        // shows if the total is wrong.
        const auto racer = [&] {
            auto mine = server->login("race");
            char byte = 0;
            // Blocks until the parent writes. Asking for a single byte leaves the other one to the
            // second child.
            if (::read(go[0], &byte, 1) != 1)
                return std::string("no start");
            int refused = 0;
            obj_ref held;
            // i moves on only when a commit has gone through, so refusals add tries but no
            // increments, and each process adds exactly 60.
            for (int i = 0; i < cycles; ++i)
                for (;;) {
                    // Reading again is what saves the other's increment: both read 4, the other
                    // commits 5, and this one's 5 is refused. The new read gives 5, and the next
                    // try commits 6.
                    counter* c = r.read(*mine, id, held);
                    ++c->value;
                    mine->updated(held);
                    // Only a refusal because of a concurrent change leads to another try; other
                    // exceptions leave the racer.
                    try {
                        mine->commit(held);
                        break;
                    } catch (const trel::exception_concurrent_update&) {
                        ++refused;
                    }
                }
            return std::to_string(refused);
        };
        livetreld::child_run first(racer);
        livetreld::child_run second(racer);
        ::close(go[0]);
        // One byte for each child. The pipe keeps them, so a child still busy with its login does
        // not miss its start.
        ASSERT_EQ(::write(go[1], "gg", 2), 2);
        ::close(go[1]);
        const livetreld::child_result a = first.finish();
        // Both children are finished before either result is asserted, as a failed assertion
        // returns from the test at once.
        const livetreld::child_result b = second.finish();
        ASSERT_TRUE(a.ok) << a.text;
        ASSERT_TRUE(b.ok) << b.text;

        // db may still hold the counter as it committed it, with 0, so the total is read through a
        // new login.
        auto fresh = server->login("race");
        obj_ref target;
        const obj_ref found = fresh->request(target, id);
        ASSERT_NE(found.ptr(), nullptr);
        EXPECT_EQ(static_cast<const counter*>(found.ptr())->value, 2 * cycles)
            << "commits refused: " << a.text << " and " << b.text;
    }
}

} // namespace
} // namespace storedobjects
