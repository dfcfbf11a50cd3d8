// A commit of an object stores what the program changed in it, whether or
// not the program marked it updated: generated changes of every member kind
// to an object however it came into the cache, each read back by a fresh
// connection; and processes that race on a counter without marking it lose
// no increment.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "catalogue/fetch_options.h"
#include "client/queue.h"
#include "client/tests/live_treld.h"
#include "error/server_exceptions.h"
#include "trel/rfx.h"

namespace changedobjects {

// An object a specimen points to.
struct mark {
    // The registered class has a default constructor beside the naming one; specimens reach their
    // marks through ptr and ref, and the two marks of a seed differ only by name.
    mark() = default;
    explicit mark(std::string n) : name(std::move(n)) {}
    std::string name;

    static void kmv_class_init(trel::cls<mark>& c) { c.member(&mark::name, "name"); }
    static inline trel::cls<mark> kmv_class{"changedobjects::mark"};
};

struct inner {
    std::int16_t a = 0;
    std::string s;
    bool operator==(const inner&) const = default;
    // Orders by a alone while == compares s as well: {1, "x"} and {1, "y"} are equivalent under <
    // but not equal.
    bool operator<(const inner& o) const { return a < o.a; }

    static void kmv_class_init(trel::cls<inner>& c)
    {
        c.member(&inner::a, "a");
        c.member(&inner::s, "s");
    }
    static inline trel::cls<inner> kmv_class{"changedobjects::inner"};
};

// A member of every kind a program changes.
struct specimen {
    // Four characters with no terminating zero, so code that reads it as text has to pass the
    // length, as observed does.
    char code[4] = {'a', 'b', 'c', 'd'};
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
    double d = 0;
    long double ld = 0;
    bool flag = false;
    wchar_t wc = L'w';
    std::string words[2];
    std::string s;
    std::wstring ws;
    std::vector<std::int32_t> vi;
    std::list<std::string> ls;
    std::set<std::int64_t> si;
    std::map<std::string, double> md;
    std::vector<inner> vp;
    std::map<std::int32_t, inner> mp;
    inner embedded;
    // Not owned: specimen has no destructor, and the mark it points to may also be the target of
    // ref.
    mark* ptr = nullptr;
    trel::ref<mark> ref;

    // A member takes part in the tests through three places: its line here, its text in observed
    // and its entry in mutations. Left out of observed, a lost change to it would go unnoticed by
    // the comparisons below.
    static void kmv_class_init(trel::cls<specimen>& c)
    {
        c.member(&specimen::code, "code");
        c.member(&specimen::i8, "i8");
        c.member(&specimen::u8, "u8");
        c.member(&specimen::i16, "i16");
        c.member(&specimen::u16, "u16");
        c.member(&specimen::i32, "i32");
        c.member(&specimen::u32, "u32");
        c.member(&specimen::i64, "i64");
        c.member(&specimen::u64, "u64");
        c.member(&specimen::mid, "mid");
        c.member(&specimen::f, "f");
        c.member(&specimen::d, "d");
        c.member(&specimen::ld, "ld");
        c.member(&specimen::flag, "flag");
        c.member(&specimen::wc, "wc");
        c.member(&specimen::words, "words");
        c.member(&specimen::s, "s");
        c.member(&specimen::ws, "ws");
        c.member(&specimen::vi, "vi");
        c.member(&specimen::ls, "ls");
        c.member(&specimen::si, "si");
        c.member(&specimen::md, "md");
        c.member(&specimen::vp, "vp");
        c.member(&specimen::mp, "mp");
        c.member(&specimen::embedded, "embedded");
        c.member(&specimen::ptr, "ptr");
        c.member(&specimen::ref, "ref");
    }
    static inline trel::cls<specimen> kmv_class{"changedobjects::specimen"};
};

struct counter {
    std::int64_t value = 0;

    static void kmv_class_init(trel::cls<counter>& c) { c.member(&counter::value, "value"); }
    static inline trel::cls<counter> kmv_class{"changedobjects::counter"};
};

namespace {

using trel::obj_id;
using trel::obj_ref;

template <class T>
obj_ref ref_of(T* p)
{
    return obj_ref(T::kmv_class, p);
}

// What a specimen holds, as text: the values a program sees, the objects it
// points to by their names.
std::string observed(const specimen& x)
{
    // The two 8-bit integers go through int because a stream would write them as characters.
    // Floating values get the stream's default six significant digits, enough here: a seed makes
    // at most 25 rounds of 3 changes, 75 in all, and d moves by at most 9.25 each time, so it
    // stays below 694 in steps of a quarter, such as 693.75.
    std::ostringstream o;
    o << std::string(x.code, 4) << '|' << int(x.i8) << '|' << int(x.u8) << '|' << x.i16 << '|' << x.u16 << '|' << x.i32
      << '|' << x.u32 << '|' << x.i64 << '|' << x.u64 << '|' << x.mid[0] << ',' << x.mid[1] << ',' << x.mid[2] << '|'
      << x.f << '|' << x.d << '|' << double(x.ld) << '|' << x.flag << '|' << int(x.wc) << '|' << x.words[0] << ','
      << x.words[1] << '|' << x.s << '|';
    for (const wchar_t c : x.ws)
        o << int(c) << ',';
    o << '|';
    // The comma follows each element instead of standing between two, so the number of elements
    // shows even when they are empty: a list holding one empty string gives ",", an empty list
    // gives nothing.
    for (const auto v : x.vi)
        o << v << ',';
    o << '|';
    for (const auto& v : x.ls)
        o << v << ',';
    o << '|';
    for (const auto v : x.si)
        o << v << ',';
    o << '|';
    for (const auto& [k, v] : x.md)
        o << k << '=' << v << ',';
    o << '|';
    for (const auto& v : x.vp)
        o << v.a << ':' << v.s << ',';
    o << '|';
    for (const auto& [k, v] : x.mp)
        o << k << '=' << v.a << ':' << v.s << ',';
    // Addresses differ from one connection to the next, so ptr is written as the name of its mark
    // and ref as an object id. Both can then be compared between the held object and the copy a
    // fresh connection reads. A ptr that is not null has to lead to a loaded mark, since its name
    // is read here.
    o << '|' << x.embedded.a << ':' << x.embedded.s << '|' << (x.ptr ? x.ptr->name : "null") << '|'
      << (x.ref.object_id() == obj_id::null() ? std::string("null") : static_cast<std::string>(x.ref.object_id()));
    return o.str();
}

using random_engine = std::mt19937_64;

// Gives 0 to n - 1; n must be positive, as zero would divide by zero. The engine's sequence is
// fixed by the C++ standard and the remainder adds nothing that varies by library, which a
// standard distribution would, so a seed gives the same picks everywhere.
int pick(random_engine& rng, int n) { return int(rng() % std::uint64_t(n)); }

// One change of one member; every change makes the member differ from what
// it was.
struct mutation {
    // Only names the change in the trace of a failing round; apply does not use it to find the
    // member.
    const char* member;
    // The array holds the marks at their present addresses. Those move when the cache is emptied,
    // so they are passed at each call and not captured.
    std::function<void(specimen&, random_engine&, mark* const (&)[2])> apply;
};

// Entries are picked by index, so adding, removing or moving one changes what a given seed does.
// Steps are chosen so that they cannot come to nothing: code is xored with 1 to 30, not 0; d
// becomes -d less 1.25 to 9.25, which would leave it alone only at minus half that amount, such as
// -0.625, and d stays a multiple of 0.25.
const std::vector<mutation>& mutations()
{
    static const std::vector<mutation> all{
        {"code", [](specimen& x, random_engine& r, auto&) { x.code[pick(r, 4)] ^= char(1 + pick(r, 30)); }},
        {"i8", [](specimen& x, random_engine& r, auto&) { x.i8 = std::int8_t(x.i8 + 1 + pick(r, 100)); }},
        {"u8", [](specimen& x, random_engine& r, auto&) { x.u8 = std::uint8_t(x.u8 + 1 + pick(r, 100)); }},
        {"i16", [](specimen& x, random_engine& r, auto&) { x.i16 = std::int16_t(x.i16 - 1 - pick(r, 1000)); }},
        {"u16", [](specimen& x, random_engine& r, auto&) { x.u16 = std::uint16_t(x.u16 + 1 + pick(r, 1000)); }},
        {"i32", [](specimen& x, random_engine& r, auto&) { x.i32 += 1 + pick(r, 1 << 20); }},
        {"u32", [](specimen& x, random_engine&, auto&) { x.u32 ^= 0x80000001u; }},
        {"i64", [](specimen& x, random_engine& r, auto&) { x.i64 -= 1 + std::int64_t(r() >> 4); }},
        {"u64", [](specimen& x, random_engine&, auto&) { x.u64 ^= 0x8000000000000001ull; }},
        {"mid", [](specimen& x, random_engine& r, auto&) { x.mid[pick(r, 3)] += 1 + pick(r, 9); }},
        {"f", [](specimen& x, random_engine& r, auto&) { x.f += 0.5f + float(pick(r, 9)); }},
        {"d", [](specimen& x, random_engine& r, auto&) { x.d = -x.d - 1.25 - pick(r, 9); }},
        {"ld", [](specimen& x, random_engine&, auto&) { x.ld += 2.5L; }},
        {"flag", [](specimen& x, random_engine&, auto&) { x.flag = !x.flag; }},
        {"wc", [](specimen& x, random_engine& r, auto&) { x.wc = wchar_t(x.wc + 1 + pick(r, 500)); }},
        {"words", [](specimen& x, random_engine& r, auto&) { x.words[pick(r, 2)] += char('a' + pick(r, 26)); }},
        {"s",
         [](specimen& x, random_engine& r, auto&) {
             // Either drops the last byte or appends one of two bytes that form a character only
             // together. The string can therefore hold invalid UTF-8, and a round passes only if
             // such bytes come back as they were.
             if (!x.s.empty() && pick(r, 2) == 0)
                 x.s.pop_back();
             else
                 x.s += "\xc3\xa9"[pick(r, 2)];
         }},
        {"ws", [](specimen& x, random_engine& r, auto&) { x.ws += wchar_t(0x41 + pick(r, 0x2000)); }},
        {"vi",
         [](specimen& x, random_engine& r, auto&) {
             // The shift is 0 to 30, so the sign bit stays out of it, and flipping one bit is sure
             // to alter the element. An empty vector has no element to flip and grows instead.
             if (!x.vi.empty() && pick(r, 2) == 0)
                 x.vi[std::size_t(pick(r, int(x.vi.size())))] ^= 1 << pick(r, 31);
             else
                 x.vi.push_back(pick(r, 1000));
         }},
        {"ls", [](specimen& x, random_engine& r, auto&) { x.ls.push_front(std::string(std::size_t(pick(r, 4)), 'l')); }},
        {"si",
         [](specimen& x, random_engine& r, auto&) {
             // A new value lies above the largest one held, so the insertion cannot meet a
             // duplicate and leave the set as it was: {1} gains something from 2 to 10. The empty
             // set is handled apart because rbegin has nothing to refer to there.
             if (!x.si.empty() && pick(r, 2) == 0)
                 x.si.erase(x.si.begin());
             else
                 x.si.insert(x.si.empty() ? 1 : *x.si.rbegin() + 1 + pick(r, 9));
         }},
        {"md", [](specimen& x, random_engine& r, auto&) { x.md["k" + std::to_string(pick(r, 4))] += 1.0 + pick(r, 3); }},
        {"vp",
         [](specimen& x, random_engine& r, auto&) {
             // Even {0, ""} is a visible change, as observed writes "0:," for it.
             x.vp.push_back({std::int16_t(pick(r, 100)), std::string(std::size_t(pick(r, 3)), 'v')});
         }},
        {"mp", [](specimen& x, random_engine& r, auto&) { x.mp[pick(r, 5)].a += std::int16_t(1 + pick(r, 9)); }},
        {"embedded", [](specimen& x, random_engine& r, auto&) { x.embedded.s += char('A' + pick(r, 26)); }},
        {"ptr",
         [](specimen& x, random_engine& r, mark* const(&marks)[2]) {
             // From null or the second mark the pointer goes to the first; from the first it goes
             // to the second or to null. The comparison is by address, so marks must hold the
             // addresses of the current cache.
             x.ptr = x.ptr == marks[0] ? (pick(r, 2) == 0 ? marks[1] : nullptr) : marks[0];
         }},
        {"ref",
         [](specimen& x, random_engine& r, mark* const(&marks)[2]) {
             // The same walk as for ptr, made independently of it, so the two members may lead to
             // the same mark or to different ones.
             mark* now = x.ref.ptr_t();
             mark* next = now == marks[0] ? (pick(r, 2) == 0 ? marks[1] : nullptr) : marks[0];
             x.ref = next ? trel::ref<mark>(next) : trel::ref<mark>();
         }},
    };
    return all;
}

// One server for the whole suite: what a test or an earlier seed has stored is still there for the
// next.
livetreld::live_treld* server = nullptr;

class ChangedObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The names are the databases that the tests log in to; the counter race has one to
        // itself. A start that succeeds returns an empty string.
        server = new livetreld::live_treld;
        const std::string failure = server->start({"changes", "race"});
        ASSERT_EQ(failure, "");
    }
    static void TearDownTestSuite()
    {
        server->stop();
        delete server;
        server = nullptr;
    }
};

std::uint64_t seed_from(const char* name, std::uint64_t otherwise)
{
    // An unset variable gives the fallback. Text that does not begin with a number becomes 0, as
    // strtoull has it.
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Generated: each round brings the object into the cache a way of its own,
// changes some members (or none) without marking it, and commits it. A
// fresh connection reads it back as the program holds it; an unchanged
// object sends nothing.
TEST_F(ChangedObjects, WhatAProgramChangesIsStoredWithoutMarkingTheObject)
{
    const std::uint64_t seeds = seed_from("TREL_CHANGE_SEEDS", 2);
    const std::uint64_t first = seed_from("TREL_CHANGE_FIRST_SEED", 20240611);
    constexpr int rounds = 25;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (TREL_CHANGE_FIRST_SEED=" + std::to_string(seed) +
                     " TREL_CHANGE_SEEDS=1 repeats it)");
        random_engine rng(seed);
        auto db = server->login("changes");
        mark* marks[2] = {new mark("first"), new mark("second")};
        // The marks are stored before the specimen exists, so their ids are known from here on;
        // the ids outlast free_all, after which the pointers have to be found again.
        db->commit(std::vector<obj_ref>{ref_of(marks[0]), ref_of(marks[1])});
        const obj_id mark_ids[2] = {db->objectid(ref_of(marks[0])), db->objectid(ref_of(marks[1]))};
        auto* held = new specimen;
        // The seeds share one database, so the seed in the name keeps their specimens apart.
        const std::string name = "specimen " + std::to_string(seed);
        db->commit(ref_of(held), trel::object_name(name));
        const obj_id id = db->objectid(ref_of(held));

        struct way {
            const char* name;
            std::function<specimen*()> bring;
        };
        // After free_all the marks are read again with what points to them.
        const auto reread_marks = [&](specimen* x) {
            // A mark that came in along with the specimen is taken from the cache, and only one
            // that is absent is requested. The specimen is the argument of this call and so has
            // been read before the loop looks.
            for (int i = 0; i < 2; ++i) {
                obj_ref found = db->object(mark_ids[i]);
                if (!found.ptr()) {
                    obj_ref target;
                    found = db->request(target, mark_ids[i]);
                }
                marks[i] = static_cast<mark*>(found.ptr());
            }
            return x;
        };
        // The lambdas capture by reference: the first returns whatever held points to at that
        // time, which is the object brought in by the round before. The others empty the cache
        // first, so the old pointer is of no use after them.
        const way ways[] = {
            {"kept since its last commit", [&] { return held; }},
            {"requested by id",
             [&] {
                 db->free_all();
                 obj_ref target;
                 return reread_marks(static_cast<specimen*>(db->request(target, id).ptr()));
             }},
            {"requested by name",
             [&] {
                 db->free_all();
                 obj_ref target;
                 return reread_marks(static_cast<specimen*>(db->request(target, trel::object_name(name)).ptr()));
             }},
            {"selected",
             [&] {
                 db->free_all();
                 std::vector<specimen*> found;
                 db->query(obj_ref(&trel::cls_reg::get_cls_base<std::vector<specimen*>>(), &found),
                           "select<changedobjects::specimen>()", trel::fetch_options());
                 // The selection covers each specimen in the database, those of earlier seeds
                 // included, so the right one is found by id. If it is not there, the null result
                 // fails the assertion in the round.
                 for (specimen* x : found)
                     if (db->objectid(ref_of(x)) == id)
                         return reread_marks(x);
                 return static_cast<specimen*>(nullptr);
             }},
        };
        for (int round = 0; round < rounds; ++round) {
            // The bound must equal the number of entries in ways.
            const way& w = ways[pick(rng, 4)];
            held = w.bring();
            ASSERT_NE(held, nullptr) << w.name;
            const std::string before = observed(*held);
            // From 0 to 3 changes, so about a quarter of the rounds commit an untouched object.
            const int changes = pick(rng, 4);
            std::string changed;
            for (int c = 0; c < changes; ++c) {
                const mutation& m = mutations()[std::size_t(pick(rng, int(mutations().size())))];
                m.apply(*held, rng, marks);
                changed += std::string(changed.empty() ? "" : ", ") + m.member;
            }
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " + w.name + ", changed: " +
                         (changed.empty() ? "nothing" : changed));
            db->commit(ref_of(held));
            // Decided by comparing texts and not by the number of changes, because changes can
            // cancel out: flag picked twice in a round is back where it began, and then nothing
            // may be sent.
            if (observed(*held) == before)
                EXPECT_EQ(db->last_commit_count(), 0u) << "an unchanged object was sent";
            else
                EXPECT_GE(db->last_commit_count(), 1u);

            // A new connection has nothing cached, so what it returns came from the server and not
            // from the object just committed.
            auto fresh = server->login("changes");
            obj_ref target;
            const auto* stored = static_cast<const specimen*>(fresh->request(target, id).ptr());
            ASSERT_NE(stored, nullptr);
            // Fatal, since the later rounds build on the state this one leaves.
            ASSERT_EQ(observed(*stored), observed(*held)) << "the commit did not store what the program holds";
        }
    }
}

// An object pushed onto a queue goes with what the program changed in it,
// marked or not, as a commit of it would store it; unchanged, it goes as
// stored and nothing is written.
TEST_F(ChangedObjects, AnObjectPushedOnAQueueGoesAsTheProgramChangedIt)
{
    // Two connections, so that the popped object is not simply the writer's own copy handed back.
    auto writer = server->login("changes");
    auto reader = server->login("changes");
    auto* c = new counter;
    // Storing the value 1 first makes the first case a change to a stored object and not the
    // storing of a new one.
    c->value = 1;
    writer->commit(ref_of(c));
    trel::queue& out = writer->queue(trel::queue_id("changes.queue"));
    trel::queue& in = reader->queue(trel::queue_id("changes.queue"));
    struct push_case {
        const char* name;
        std::int64_t set_to;
        std::uint64_t records;
    };
    // The order matters, as each case starts from the value the one before it left: 1 to 2 writes
    // one record, 2 to 2 none, 2 to 5 one.
    const push_case cases[] = {{"changed, not marked", 2, 1}, {"unchanged", 2, 0}, {"changed again", 5, 1}};
    for (const push_case& p : cases) {
        SCOPED_TRACE(p.name);
        c->value = p.set_to;
        out.push(ref_of(c));
        EXPECT_EQ(writer->last_commit_count(), p.records);
        obj_ref popped;
        in.pop(popped);
        ASSERT_NE(popped.ptr(), nullptr);
        EXPECT_EQ(static_cast<const counter*>(popped.ptr())->value, p.set_to);
    }
}

// Processes increment one counter, each reading it by name, adding one and
// committing without marking it; a refused commit is retried from the
// server's copy. No increment is lost, none is counted twice.
TEST_F(ChangedObjects, ProcessesIncrementingWithoutMarkingLoseNoIncrement)
{
    constexpr int processes = 4;
    constexpr int increments = 25;
    auto db = server->login("race");
    db->define(counter::kmv_class);
    // Bound before the racers start, as each looks the counter up by this name. Its value starts
    // at 0, on which the final sum relies.
    db->commit(ref_of(new counter), trel::object_name("counter"));

    // A starting gate: each racer logs in and then blocks until it has read one byte. A racer that
    // arrives late finds its byte waiting in the pipe.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const auto racer = [&] {
        auto mine = server->login("race");
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            return std::string("no start");
        int refused = 0;
        // The inner loop ends only when a commit is accepted, so i counts stored increments and
        // not attempts.
        for (int i = 0; i < increments; ++i)
            for (;;) {
                obj_ref target;
                auto* c = static_cast<counter*>(mine->request(target, trel::object_name("counter")).ptr());
                // Suppose two racers read 7 and both make it 8. One commit is stored, the other is
                // refused; the loser requests again, gets 8 and stores 9.
                ++c->value;
                try {
                    mine->commit(ref_of(c));
                    // A commit that overlooked the unmarked change would send nothing and raise no
                    // error, so the count is checked as well as the exception.
                    if (mine->last_commit_count() != 1)
                        return "a commit sent " + std::to_string(mine->last_commit_count()) + " objects";
                    break;
                } catch (const trel::exception_concurrent_update&) {
                    ++refused;
                }
            }
        return std::to_string(refused);
    };
    std::vector<std::unique_ptr<livetreld::child_run>> children;
    for (int p = 0; p < processes; ++p)
        children.push_back(std::make_unique<livetreld::child_run>(racer));
    ::close(go[0]);
    // One byte for each racer, written once all of them have been created; fewer would leave a
    // racer waiting.
    ASSERT_EQ(::write(go[1], std::string(processes, 'g').data(), processes), processes);
    ::close(go[1]);
    std::string refusals;
    for (auto& child : children) {
        const livetreld::child_result r = child->finish();
        ASSERT_TRUE(r.ok) << r.text;
        refusals += r.text + " ";
    }

    // The connection that created the counter still holds its own copy with the value 0, so the
    // result is read through a new one.
    auto fresh = server->login("race");
    obj_ref target;
    const auto* stored = static_cast<const counter*>(fresh->request(target, trel::object_name("counter")).ptr());
    ASSERT_NE(stored, nullptr);
    // 4 processes of 25 increments make 100. The refusals in the message show how much the racers
    // really collided.
    EXPECT_EQ(stored->value, processes * increments) << "commits refused per process: " << refusals;
}

} // namespace
} // namespace changedobjects
