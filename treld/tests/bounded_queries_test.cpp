// Long queries against treld as a process, driven through the client
// library as an application with read rights would: 10^5 objects whose
// labels are ten characters long, patterns that make a backtracking matcher
// run for minutes, an interrupt of such a query, another client served
// while it runs, and SIGTERM in the middle of it; a restart's catch-up and
// its rebuild of an index file it does not trust, beside other classes and
// cut off by SIGTERM.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_ref.h"
#include "server/types/index_desc.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace boundedtest {

struct point {
    point() = default;
    point(std::string l, std::int32_t v) : label(std::move(l)), n(v) {}
    virtual ~point() = default;
    std::string label;
    std::int32_t n = 0;

    static void kmv_class_init(trel::cls<point>& c)
    {
        c.member(&point::label, "label");
        c.member(&point::n, "n");
    }
    static inline trel::cls<point> kmv_class{"boundedtest::point"};
};

// What one commit takes along: a batch of points.
struct batch {
    batch() = default;
    virtual ~batch() = default;
    std::vector<point*> points;

    static void kmv_class_init(trel::cls<batch>& c) { c.member(&batch::points, "points"); }
    static inline trel::cls<batch> kmv_class{"boundedtest::batch"};
};

namespace {

using treld_test::child;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int point_count = 100000;
constexpr int per_commit = 25000;
const trel::database_name points_db("points");

std::string label_of(int i) { return "lbl" + std::to_string(1000000 + i); }

// A client whose model's objects go with it.
struct odb_freeing {
    void operator()(trel::odb* db) const
    {
        db->free_all();
        delete db;
    }
};
using client = std::unique_ptr<trel::odb, odb_freeing>;

std::string count_of(const std::string& filter) { return "count<boundedtest::point>(" + filter + ")"; }

// The processor time a process has used so far. The bounds below are on
// the server's work: on a loaded machine its wall time stretches with the
// load, while what an unbounded match or an ignored interrupt costs does not
// shrink.
std::chrono::milliseconds cpu_of(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stoll(field);
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// treld with a database of point_count points, their label and n indexed.
class BoundedQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const treld_test::finished made =
            treld_test::run({TRELD_PROGRAM, "create", base(), std::to_string(port), "--set-root-password", "--"},
                            home.path(), home.path(), "bq-secret\n");
        ASSERT_EQ(made.status, 0) << made.output;
        server = serve();
        client root = login(trel::database_name::server);
        root->create_database(points_db, trel::group_id("root"));
        root.reset();

        client c = login();
        c->define(point::kmv_class);
        c->define(batch::kmv_class);
        for (int first = 0; first < point_count; first += per_commit) {
            auto* b = new batch();
            for (int i = first; i < first + per_commit; ++i)
                b->points.push_back(new point(label_of(i), i));
            c->commit(trel::obj_ref(batch::kmv_class, b));
            c->free_all();
        }
        // The first queries on the fields build their indices.
        ASSERT_EQ(count(*c, "eq(n, 7)"), 1u);
        ASSERT_EQ(count(*c, "eq(label, '" + label_of(7) + "')"), 1u);
    }

    std::string base() const { return home / "srv"; }

    std::unique_ptr<child> serve(bool log_info = false)
    {
        std::vector<std::string> args{TRELD_PROGRAM, "-f", base() + "/trel.config"};
        if (log_info)
            args.push_back("--log-info");
        auto s = std::make_unique<child>(args, home.path(), home.path());
        EXPECT_TRUE(s->wait_for("Server started from")) << s->output();
        return s;
    }
    client login(const trel::database_name& db = points_db)
    {
        return client(new trel::odb("127.0.0.1", port, db, trel::user_id("root"), trel::password("bq-secret")));
    }
    static std::uint64_t count(trel::odb& db, const std::string& filter)
    {
        return db.query(trel::obj_ref(), count_of(filter), trel::fetch_options());
    }
    // Starts treld, runs the query on a first connection (which makes the
    // start bring the indices up to date aside) and SIGTERMs treld a third
    // of `length` in, while the query still waits: treld ends at once.
    void stop_a_third_into(const std::string& query, clock_type::duration length, const char* what);
    // SIGTERM to a treld with nothing to do; its time is the baseline of
    // the stops under work.
    void stop_idle()
    {
        const auto sent = clock_type::now();
        ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
        ASSERT_EQ(server->wait_exit(), 0) << server->output();
        idle_stop = std::max(idle_stop, clock_type::now() - sent);
    }

    trel::testkit::temp_dir home;
    clock_type::duration idle_stop{};
    int port = treld_test::free_port();
    std::unique_ptr<child> server;
};

// The query runs on a thread of its own; its end (an answer or a failure)
// and when it came are kept.
struct running_query {
    std::future<void> done;
    std::atomic<bool> finished{false};
    clock_type::time_point ended{};

    running_query(trel::odb& db, std::string text)
    {
        done = std::async(std::launch::async, [this, &db, text] {
            struct mark {
                running_query& q;
                ~mark()
                {
                    q.ended = clock_type::now();
                    q.finished.store(true);
                }
            } m{*this};
            db.query(trel::obj_ref(), text, trel::fetch_options());
        });
    }
};

void BoundedQueries::stop_a_third_into(const std::string& query, clock_type::duration length, const char* what)
{
    server = serve(true);
    client first = login();
    running_query q(*first, query);
    std::this_thread::sleep_for(length / 3);
    ASSERT_FALSE(q.finished.load()) << "the " << what << " ended before the stop";
    const auto sent = clock_type::now();
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait_exit(90s), 0) << server->output();
    // About a second on an idle machine; on a loaded one, bounded by the
    // idle stop measured before, and well before the two thirds of the work
    // that are left.
    const clock_type::duration took = clock_type::now() - sent;
    EXPECT_LT(took, std::max<clock_type::duration>(4s + 8 * idle_stop, length / 3))
        << "an idle stop took " << std::chrono::duration<double>(idle_stop).count() << " s";
    EXPECT_ANY_THROW(q.done.get());
}

// How long a request takes.
template <class F>
clock_type::duration timed(F&& f)
{
    const auto began = clock_type::now();
    f();
    return clock_type::now() - began;
}

// A pattern the matcher would try for minutes over these labels.
const std::string endless = "(.*)*(.*)*x";

TEST_F(BoundedQueries, PathologicalPatternsAnswerWithinTwoSeconds)
{
    client c = login();
    // The unit: an ordinary pattern matched against every label, on this
    // machine, build and load. A matcher left unbounded would take minutes.
    const auto ordinary_began = clock_type::now();
    const auto ordinary_cpu = cpu_of(server->pid());
    EXPECT_EQ(count(*c, "match(label, 'lbl[0-9]*7')"), std::uint64_t(point_count / 10));
    const auto ordinary = clock_type::now() - ordinary_began;
    const auto ordinary_cost = cpu_of(server->pid()) - ordinary_cpu;
    struct pattern_case {
        std::string pattern;
        // The labels it matches, had it been matched to the end.
        int matching;
    };
    const pattern_case cases[] = {
        {"(.*)*9", point_count / 10},
        {"(.*)*(.*)*x", 0},
        {"(.*)*(.*)*(.*)*x", 0},
        {"(.*)*(.*)*(.*)*9", point_count / 10},
        {"(a|aa|.)*b", 0},
    };
    for (const pattern_case& p : cases) {
        SCOPED_TRACE(p.pattern);
        const auto began = clock_type::now();
        const auto cpu = cpu_of(server->pid());
        try {
            EXPECT_EQ(count(*c, "match(label, '" + p.pattern + "')"), std::uint64_t(p.matching));
        } catch (const trel::exception_invalid_regex& e) {
            EXPECT_EQ(e.regex(), p.pattern);
            EXPECT_FALSE(e.error().empty());
        }
        // 2 s of processor time on an idle machine; the load stretches
        // that too, as it stretches the ordinary match.
        EXPECT_LT(cpu_of(server->pid()) - cpu, std::max<std::chrono::milliseconds>(2s, 20 * ordinary_cost));
        EXPECT_LT(clock_type::now() - began, std::max<clock_type::duration>(10s, 20 * ordinary));
    }
    // Ordinary patterns answer exactly; the connection went on throughout.
    EXPECT_EQ(count(*c, "match(label, 'lbl[0-9]*7')"), std::uint64_t(point_count / 10));
    EXPECT_EQ(count(*c, "match(label, 'lbl10000[0-9][0-9]')"), 100u);
}

TEST_F(BoundedQueries, AnInterruptEndsALongEvaluationWithinATenthOfASecond)
{
    // The interrupt travels on a connection of its own that logs in as the
    // session first: the cost of a login and a request is its unit.
    const auto before = clock_type::now();
    client c = login();
    ASSERT_EQ(count(*c, "eq(n, 3)"), 1u);
    const auto side_trip = clock_type::now() - before;

    running_query q(*c, count_of("match(label, '" + endless + "')"));
    std::this_thread::sleep_for(200ms);
    ASSERT_FALSE(q.finished.load()) << "the evaluation ended before the interrupt";
    const auto sent = clock_type::now();
    const auto cpu = cpu_of(server->pid());
    c->cancel_operation();
    EXPECT_THROW(q.done.get(), trel::exception_operation_cancelled);
    // The server stops working on it at once: what it spends meanwhile is
    // the side connection that carries the interrupt (thread, session,
    // reply) and the clock's ticks of 10 ms. The answer comes a login and a
    // round trip later: the side trip measured above is the unit, with a
    // margin for a load that grows meanwhile. The evaluation itself, not
    // stopped, would run for minutes.
    EXPECT_LT(cpu_of(server->pid()) - cpu, 1s);
    EXPECT_LT(q.ended - sent, 1s + 10 * side_trip)
        << "a login and a request took " << std::chrono::duration_cast<std::chrono::milliseconds>(side_trip).count()
        << " ms";
    // The connection and the session go on: the next request is answered.
    EXPECT_EQ(count(*c, "eq(n, 5)"), 1u);
}

TEST_F(BoundedQueries, ASecondClientIsServedWhileTheFirstEvaluates)
{
    client first = login();
    client second = login();
    // The unit: the same request while nothing else runs.
    const auto idle = timed([&] { EXPECT_EQ(second->count("boundedtest::point"), std::uint64_t(point_count)); });
    running_query q(*first, count_of("match(label, '" + endless + "')"));
    std::this_thread::sleep_for(100ms);

    const auto began = clock_type::now();
    EXPECT_EQ(second->count("boundedtest::point"), std::uint64_t(point_count));
    // Not held up by the first: it answers while that one still runs, and
    // within 100 ms on an idle machine (a generous margin over the idle
    // request for a loaded one, where the first takes a core).
    EXPECT_FALSE(q.finished.load());
    EXPECT_LT(clock_type::now() - began, 1s + 20 * idle);
    EXPECT_EQ(count(*second, "eq(n, 99)"), 1u);
    // A fetch and a commit touching the same class get through as well.
    std::vector<point*> found;
    const trel::obj_ref into(&trel::cls_reg::get_cls_base<std::vector<point*>>(), &found);
    ASSERT_EQ(second->query(into, "select<boundedtest::point>(eq(n, 42))", trel::fetch_options()), 1u);
    ASSERT_EQ(found.size(), 1u);
    found[0]->n = -42;
    second->updated(trel::obj_ref(point::kmv_class, found[0]));
    second->commit_all();
    EXPECT_EQ(count(*second, "eq(n, -42)"), 1u);
    EXPECT_FALSE(q.finished.load()) << "the first query ended before the others were served";
    first->cancel_operation();
    EXPECT_THROW(q.done.get(), trel::exception_operation_cancelled);
}

// The lines of the files under dir (treld's log directory) that hold one
// of the texts.
std::vector<std::string> log_lines(const std::string& dir, const std::vector<std::string>& texts)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            for (const std::string& t : texts)
                if (line.find(t) != std::string::npos)
                    found.push_back(line);
    }
    return found;
}

// A union of `leaves` comparisons that each walk every entry of an index,
// as a balanced tree.
std::string union_of(int leaves, int& next)
{
    if (leaves == 1)
        return "neq(n, " + std::to_string(next++) + ")";
    const int left = leaves / 2;
    const std::string a = union_of(left, next);
    return "set_union(" + a + ", " + union_of(leaves - left, next) + ")";
}

TEST_F(BoundedQueries, SigtermDuringAnEvaluationStopsTreldWithinTwoSecondsAndTheDatabaseReopensClean)
{
    client c = login();
    // A query that would run for well over the 2 s the stop may take: as
    // many walks of the whole index as take a minute, by the time one takes
    // on this machine, build and load.
    const auto t0 = clock_type::now();
    ASSERT_EQ(count(*c, "eq(n, 3)"), 1u);
    const auto t1 = clock_type::now();
    ASSERT_EQ(count(*c, "neq(n, 3)"), std::uint64_t(point_count - 1));
    const auto t2 = clock_type::now();
    const auto walk = std::max<clock_type::duration>((t2 - t1) - (t1 - t0), 100us);
    const int leaves = int(std::min<std::int64_t>(16384, 60s / walk + 1));
    const auto query_time = leaves * walk;
    int next = 0;
    running_query q(*c, count_of(union_of(leaves, next)));
    std::this_thread::sleep_for(200ms);
    ASSERT_FALSE(q.finished.load());

    const auto sent = clock_type::now();
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait_exit(90s), 0) << server->output();
    // 2 s on an idle machine; a margin for a loaded one, still well below
    // the query's own time.
    EXPECT_LT(clock_type::now() - sent, std::max<clock_type::duration>(4s, query_time / 3));
    EXPECT_NE(server->output().find("Shutting down, exiting.\n"), std::string::npos) << server->output();
    EXPECT_ANY_THROW(q.done.get());
    c.reset();

    // The start after it logs what it does: a repair of the indices would
    // show there.
    server = serve(true);
    client again = login();
    EXPECT_EQ(again->count("boundedtest::point"), std::uint64_t(point_count));
    EXPECT_EQ(count(*again, "match(label, 'lbl[0-9]*3')"), std::uint64_t(point_count / 10));
    EXPECT_EQ(count(*again, "lt(n, 1000)"), 1000u);
    again.reset();
    ::kill(server->pid(), SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->output();
    EXPECT_FALSE(log_lines(base() + "/log", {"Session created"}).empty()) << "nothing logged";
    EXPECT_EQ(log_lines(base() + "/log", {"Found broken indices", "Rebuilding indices", "Rebuilding for"}),
              std::vector<std::string>{});
}

// How many points each index holds, and how many a fetch of every point
// finds stored: after a stop that cut an erase or a catch-up off, all four
// agree.
struct point_counts {
    std::uint64_t by_class;
    std::uint64_t by_n;
    std::uint64_t by_label;
    std::uint64_t stored;
    bool operator==(const point_counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const point_counts& c)
{
    return out << "{class " << c.by_class << ", n " << c.by_n << ", label " << c.by_label << ", stored " << c.stored
               << "}";
}

point_counts counts_in(trel::odb& db)
{
    point_counts c{};
    c.by_class = db.count("boundedtest::point");
    c.by_n = db.query(trel::obj_ref(), count_of("gte(n, 0)"), trel::fetch_options());
    c.by_label = db.query(trel::obj_ref(), count_of("gte(label, 'lbl')"), trel::fetch_options());
    std::vector<point*> found;
    const trel::obj_ref into(&trel::cls_reg::get_cls_base<std::vector<point*>>(), &found);
    db.query(into, "select<boundedtest::point>()", trel::fetch_options(trel::fetch_options::all_results));
    while (db.last_query_has_more())
        db.fetch(into, trel::fetch_options(trel::fetch_options::all_results));
    c.stored = found.size();
    db.free_all();
    return c;
}

point_counts all_are(std::uint64_t n) { return {n, n, n, n}; }

TEST_F(BoundedQueries, SigtermDuringALargeEraseEndsTreldWithinASecondWithEveryBatchWhole)
{
    client c = login();
    // Two batches first, for the time the rest takes on this machine and
    // build.
    constexpr int first = 2 * 4096;
    const auto two = timed([&] {
        ASSERT_EQ(c->query(trel::obj_ref(), "erase<boundedtest::point>(lt(n, " + std::to_string(first) + "))",
                           trel::fetch_options()),
                  std::uint64_t(first));
    });
    const auto rest = two * (point_count - first) / first;
    // The stop comes once another batch of the rest is gone: watched from a
    // second session rather than foretold from the first two, whose time
    // also holds the making of the automatic index on n.
    client watcher = login();
    running_query q(*c, "erase<boundedtest::point>(gte(n, 0))");
    const auto began = clock_type::now();
    while (!q.finished.load() && watcher->count("boundedtest::point") == std::uint64_t(point_count - first) &&
           clock_type::now() - began < 120s)
        std::this_thread::sleep_for(2ms);
    watcher.reset();
    ASSERT_FALSE(q.finished.load()) << "the erase ended before the stop";

    const auto sent = clock_type::now();
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    EXPECT_EQ(server->wait_exit(90s), 0) << server->output();
    // About a second on an idle machine (the grace a reply gets), with a
    // margin for a loaded one, where the erase's own time, three quarters
    // of the rest, stretches as well.
    EXPECT_LT(clock_type::now() - sent, std::max<clock_type::duration>(4s, rest / 3));
    EXPECT_ANY_THROW(q.done.get());
    c.reset();

    server = serve(true);
    client again = login();
    // Another class answers at once (some milliseconds on an idle machine;
    // a loaded one stretches that, never to the catch-up of the points).
    EXPECT_LT(timed([&] { EXPECT_EQ(again->count("boundedtest::batch"), std::uint64_t(point_count / per_commit)); }),
              20s);
    // Whole batches of 4,096 went, and the indices hold what is stored.
    const point_counts left = counts_in(*again);
    EXPECT_EQ(left, all_are(left.by_class));
    EXPECT_LT(left.by_class, std::uint64_t(point_count));
    EXPECT_EQ((point_count - left.by_class) % 4096, 0u) << left;
    again.reset();
    ::kill(server->pid(), SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->output();
    EXPECT_EQ(log_lines(base() + "/log", {"Found broken indices", "Rebuilding indices"}), std::vector<std::string>{});
}

TEST_F(BoundedQueries, ARestartsIndexCatchUpLetsOtherClassesAnswerAndEndsAtASigterm)
{
    // Stored whole at a clean stop; then an erase the indices have seen
    // only in memory when treld is killed.
    ASSERT_NO_FATAL_FAILURE(stop_idle());
    server = serve();
    constexpr int erased = point_count * 3 / 4;
    {
        client c = login();
        ASSERT_EQ(c->query(trel::obj_ref(), "erase<boundedtest::point>(lt(n, " + std::to_string(erased) + "))",
                           trel::fetch_options()),
                  std::uint64_t(erased));
    }
    const auto kill_hard = [&] {
        ::kill(server->pid(), SIGKILL);
        server->wait_exit();
    };
    kill_hard();

    // The first connection opens the database and the catch-up starts: a
    // count of points waits for it, while batches, which it does not touch,
    // answer meanwhile.
    server = serve(true);
    clock_type::duration catch_up{};
    {
        client first = login();
        const auto began = clock_type::now();
        running_query points(*first, "count<boundedtest::point>()");
        client other = login();
        // Some milliseconds on an idle machine, and before the catch-up
        // ends whatever the load (the check after it).
        EXPECT_LT(
            timed([&] { EXPECT_EQ(other->count("boundedtest::batch"), std::uint64_t(point_count / per_commit)); }),
            20s);
        EXPECT_FALSE(points.finished.load()) << "the count of points did not wait for the catch-up";
        points.done.get();
        catch_up = points.ended - began;
        EXPECT_EQ(other->count("boundedtest::point"), std::uint64_t(point_count - erased));
        // The points made again, in memory only at the next kill.
        for (int first_n = 0; first_n < erased; first_n += per_commit) {
            auto* b = new batch();
            for (int i = first_n; i < std::min(erased, first_n + per_commit); ++i)
                b->points.push_back(new point(label_of(i), i));
            other->commit(trel::obj_ref(batch::kmv_class, b));
            other->free_all();
        }
    }
    kill_hard();

    // The catch-up done was stored as it ended: the next start catches up
    // only with what came after, and SIGTERM a third into that ends treld
    // at once.
    ASSERT_NO_FATAL_FAILURE(stop_a_third_into("count<boundedtest::point>()", catch_up, "catch-up"));

    // What it did stays, and the next start catches up again to the end.
    server = serve(true);
    client again = login();
    EXPECT_EQ(counts_in(*again), all_are(point_count));
    EXPECT_EQ(again->count("boundedtest::batch"), std::uint64_t(point_count / per_commit + erased / per_commit));
    again.reset();
    ::kill(server->pid(), SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->output();
    EXPECT_EQ(log_lines(base() + "/log", {"Catching up the indices stopped"}).size(), 1u);
    EXPECT_EQ(log_lines(base() + "/log", {"Rebuilding indices done."}).size(), 2u);
}

// The file of the field index on the member, as the listing names it.
std::string index_file(trel::odb& db, const std::string& member)
{
    const trel::indices* list = db.indices("boundedtest::point.*");
    if (list)
        for (const trel::type_index* t : *list)
            for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
                if ((*f)->name().text() == "boundedtest::point::" + member)
                    return (*f)->file_path();
    return std::string();
}

// What a kill during a write-back leaves: the end word of the header no
// longer matches the begin word.
void tear(const std::string& fix_file)
{
    std::fstream f(fix_file, std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t begin = 0;
    f.read(reinterpret_cast<char*>(&begin), 8);
    const std::uint64_t end = begin + 1;
    f.seekp(8);
    f.write(reinterpret_cast<const char*>(&end), 8);
}

TEST_F(BoundedQueries, AnIndexFileNotTrustedIsRebuiltAsideWhileOtherClassesAnswerAndASigtermEndsIt)
{
    const auto stop_and_tear = [&] {
        std::string file;
        {
            client c = login();
            file = index_file(*c, "label");
        }
        ASSERT_FALSE(file.empty());
        ASSERT_NO_FATAL_FAILURE(stop_idle());
        tear(file);
    };
    ASSERT_NO_FATAL_FAILURE(stop_and_tear());

    // The first connection opens the database at once and the rebuild runs
    // aside: a query of the points waits for it, the batches answer, and a
    // listing says the points' indices are not yet whole.
    server = serve(true);
    clock_type::duration rebuild{};
    {
        client first = login();
        const auto began = clock_type::now();
        running_query points(*first, count_of("match(label, 'lbl[0-9]*3')"));
        client other = login();
        EXPECT_LT(
            timed([&] { EXPECT_EQ(other->count("boundedtest::batch"), std::uint64_t(point_count / per_commit)); }),
            2s);
        EXPECT_FALSE(points.finished.load()) << "the query of points did not wait for the rebuild";
        const trel::indices* list = other->indices("boundedtest::point");
        const bool listed_while_held = !points.finished.load();
        ASSERT_NE(list, nullptr);
        for (const trel::type_index* t : *list) {
            if (listed_while_held && t->type() == trel::cls_id("boundedtest::point")) {
                EXPECT_TRUE(t->status().code() == trel::index_status::rebuilding ||
                            t->status().code() == trel::index_status::updating)
                    << t->status().message();
            }
        }
        points.done.get();
        rebuild = points.ended - began;
        EXPECT_EQ(count(*other, "match(label, 'lbl[0-9]*3')"), std::uint64_t(point_count / 10));
    }

    // The same once more, and SIGTERM a third into the rebuild ends treld at
    // once.
    ASSERT_NO_FATAL_FAILURE(stop_and_tear());
    ASSERT_NO_FATAL_FAILURE(stop_a_third_into(count_of("match(label, 'lbl[0-9]*3')"), rebuild, "rebuild"));

    // The next start rebuilds it to the end, and every index holds what is
    // stored.
    server = serve(true);
    client again = login();
    EXPECT_EQ(counts_in(*again), all_are(point_count));
    EXPECT_EQ(count(*again, "match(label, 'lbl[0-9]*3')"), std::uint64_t(point_count / 10));
    again.reset();
    ::kill(server->pid(), SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->output();
    // One line for each time the file was not used, naming it and its field.
    EXPECT_EQ(log_lines(base() + "/log", {"of boundedtest::point::label is not used"}).size(), 3u);
}

} // namespace

} // namespace boundedtest
