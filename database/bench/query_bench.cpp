// Select and count latency of the query evaluator, next to SQLite running
// the equivalent SQL over the same data with the same indices, in one run.
//
// Classes of 10^4, 10^5 and 10^6 persons (age 0..999, a name, an owner among
// 1,000 owners whose level is 0..999). Queries: all persons, their count,
// eq on age, a 10% and a 50% range of age, a pattern on name, and in with
// the owners of 10 and of 1,000 levels. "cold" is the first query on a field
// without an index (the evaluator builds it; SQLite runs CREATE INDEX
// first), "warm" every later one. Ratios (SQLite's time / trel's time) are
// printed at the end: below 1, SQLite is faster.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "catalogue/index_options.h"
#include "index/FieldIndex.h"
#include "database/tests/query_test_support.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace querybench {

using namespace qetest;

// Owner ids run from 1 to 1000 and person ids start at 10000, so the two ranges cannot collide in
// the one object store that holds both classes.
constexpr std::uint64_t owners = 1000;
constexpr std::uint64_t first_person = 10'000;

// One question in both languages. The field decides whether a cold variant exists, what SQLite
// indexes in it, and whether a warm trel run is primed first.
struct query {
    const char* name;
    const char* trel;
    const char* sql;
    const char* field; // the indexed field it needs; null for none
};

// Selectivity follows from how the data is drawn: ages are uniform over 0..999, so lt(age, 100)
// keeps about 10%. Levels 0..9 belong to owners 1..10, about 1% of the persons, while lt(level,
// 1000) holds for all owners and so for all persons.
const query queries[] = {
    {"select all", "select<qetest::Person>()", "SELECT id FROM person ORDER BY id", nullptr},
    {"count all", "count<qetest::Person>()", "SELECT count(*) FROM person", nullptr},
    {"eq", "select<qetest::Person>(eq(age, 500))", "SELECT id FROM person WHERE age = 500 ORDER BY id", "age"},
    {"range 10%", "select<qetest::Person>(lt(age, 100))", "SELECT id FROM person WHERE age < 100 ORDER BY id", "age"},
    {"range 50%", "select<qetest::Person>(lt(age, 500))", "SELECT id FROM person WHERE age < 500 ORDER BY id", "age"},
    {"match", "select<qetest::Person>(match(name, 'p12.*'))", "SELECT id FROM person WHERE name GLOB 'p12*' ORDER BY id",
     "name"},
    {"in 10 ids", "select<qetest::Person>(in(owner, select<qetest::Owner>(lt(level, 10))))",
     "SELECT id FROM person WHERE owner IN (SELECT id FROM owner WHERE level < 10) ORDER BY id", "owner"},
    {"in 1000 ids", "select<qetest::Person>(in(owner, select<qetest::Owner>(lt(level, 1000))))",
     "SELECT id FROM person WHERE owner IN (SELECT id FROM owner WHERE level < 1000) ORDER BY id", "owner"},
};

// Fills the object database and an in-memory SQLite database with the same rows under the same
// ids, so that both sides answer over equal data.
struct population {
    explicit population(std::uint64_t n)
    {
        // The fixed seed makes the data repeat from run to run. The order of the draws below (age,
        // name, owner) is part of that: changing it changes the rows.
        std::mt19937 rng(7);
        std::map<std::uint64_t, Owner> os;
        for (std::uint64_t i = 0; i < owners; ++i)
            os[i + 1].level = int(i);
        db.store_all(os);
        sqlite3_open(":memory:", &sql);
        exec("CREATE TABLE person(id INTEGER PRIMARY KEY, age INT, name TEXT, owner INT)");
        exec("CREATE TABLE owner(id INTEGER PRIMARY KEY, level INT)");
        // This index stays for the whole run, as drop_indices touches the person class and table
        // alone; a cold "in" query therefore rebuilds the index on person's owner, not this one.
        exec("CREATE INDEX owner_level ON owner(level)");
        // One transaction spans all the inserts; otherwise SQLite would commit after each of them.
        exec("BEGIN");
        for (std::uint64_t i = 0; i < owners; ++i)
            exec(fmt::format("INSERT INTO owner VALUES({}, {})", i + 1, i));
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO person VALUES(?, ?, ?, ?)", -1, &ins, nullptr);
        std::map<std::uint64_t, Person> batch;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t id = first_person + k;
            Person p;
            p.age = int(rng() % 1000);
            p.name = fmt::format("p{}", rng() % 100000);
            const std::uint64_t owner = rng() % owners + 1;
            p.owner = trel::ref<Owner>(obj_id(owner));
            sqlite3_bind_int64(ins, 1, sqlite3_int64(id));
            sqlite3_bind_int(ins, 2, p.age);
            // SQLITE_TRANSIENT makes SQLite copy the text. The binding outlives the row, since a
            // reset does not clear it, whereas the name is moved into the batch below.
            sqlite3_bind_text(ins, 3, p.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 4, sqlite3_int64(owner));
            sqlite3_step(ins);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(ins);
            batch[id] = std::move(p);
            // Objects are stored 5,000 at a time, which bounds the size of the batch: 10,000
            // persons make two batches, a million make 200.
            if (batch.size() == 5000) {
                db.store_all(batch);
                batch.clear();
            }
        }
        // Stores the remainder when n is no multiple of 5,000.
        if (!batch.empty())
            db.store_all(batch);
        // Prepared statements have to be finalized, here and in run_sql, or sqlite3_close refuses
        // to close the connection.
        sqlite3_finalize(ins);
        exec("COMMIT");
    }
    ~population() { sqlite3_close(sql); }

    void exec(const std::string& s) { sqlite3_exec(sql, s.c_str(), nullptr, nullptr, nullptr); }

    // The ids the statement yields, read out as the evaluator's are.
    std::size_t run_sql(const char* text)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(sql, text, -1, &st, nullptr);
        std::vector<std::int64_t> out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return out.size();
    }
    // A count answer carries its number and no id list, hence the two ways to get the result.
    std::size_t run_trel(const char* text)
    {
        const answer a = db.run(text);
        return a.is_count ? std::size_t(a.count) : a.ids.size();
    }
    // Takes both databases back to the state without indices on person, whichever side is measured
    // next.
    void drop_indices()
    {
        // Walks a copy of the map, so that erasing an index cannot invalidate the iteration.
        for (auto [path, fi] : std::map(db.person->field_indices()))
            db.person->erase_field_index(db.session, path);
        for (const char* f : {"age", "name", "owner"})
            exec(fmt::format("DROP INDEX IF EXISTS person_{}", f));
    }

    query_db db;
    sqlite3* sql = nullptr;
};

// Each size is built once and shared by all benchmarks of that size, so the indices one benchmark
// leaves behind are seen by the next.
std::map<std::uint64_t, std::unique_ptr<population>> populations;
// (query, n, cold) -> (trel seconds, sqlite seconds)
std::map<std::tuple<std::string, std::uint64_t, bool>, std::pair<double, double>> results;

population& population_of(std::uint64_t n)
{
    auto& p = populations[n];
    if (!p)
        p = std::make_unique<population>(n);
    return *p;
}

template <class F>
double seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Measures one query on one engine. Building the population, dropping indices and priming all
// happen outside the timed call.
void run(benchmark::State& state, const query* q, std::uint64_t n, bool cold, bool sqlite)
{
    population& p = population_of(n);
    for (auto _ : state) {
        if (cold)
            p.drop_indices();
        double t = 0;
        std::size_t found = 0;
        if (sqlite) {
            t = seconds([&] {
                // Index creation is timed together with the query, to match the evaluator, which
                // builds its index within the query. The name is free because drop_indices has
                // just run.
                if (cold && q->field)
                    p.exec(fmt::format("CREATE INDEX person_{0} ON person({0})", q->field));
                found = p.run_sql(q->sql);
            });
        } else {
            // Warm: the field index exists from an earlier run.
            if (!cold && q->field)
                p.run_trel(q->trel);
            t = seconds([&] { found = p.run_trel(q->trel); });
        }
        // Reports the time taken by hand, which UseManualTime at registration makes the benchmark
        // use.
        state.SetIterationTime(t);
        state.counters["found"] = double(found);
        // Each iteration overwrites the last, so for a warm query the table shows the fifth time
        // and not a mean. The trel and SQLite runs fill the two halves of the same entry.
        auto& r = results[{q->name, n, cold}];
        (sqlite ? r.second : r.first) = t;
    }
}

void print_ratios()
{
    std::printf("\n%-12s %-9s %-5s %12s %12s %8s\n", "query", "n", "state", "trel ms", "sqlite ms", "ratio");
    // Rows come in key order: by query name, then size, then warm before cold, as false sorts
    // before true. With 2 ms for trel and 5 ms for SQLite the ratio is 2.50; without a trel time
    // it prints 0.
    for (const auto& [key, r] : results) {
        const auto& [name, n, cold] = key;
        std::printf("%-12s %-9lu %-5s %12.3f %12.3f %8.2f\n", name.c_str(), static_cast<unsigned long>(n),
                    cold ? "cold" : "warm", r.first * 1e3, r.second * 1e3, r.first > 0 ? r.second / r.first : 0.0);
    }
    std::printf("\nratio: SQLite's time / trel's time (above 1: trel is faster).\n");
}

} // namespace querybench

// Registers 84 benchmarks: at each of three sizes, six queries with a field run cold and warm and
// two without run warm, each on both engines.
int main(int argc, char** argv)
{
    using namespace querybench;
    trel::init();
    for (std::uint64_t n : {10'000ULL, 100'000ULL, 1'000'000ULL}) {
        for (const query& q : queries) {
            // Cold must come before warm: the warm SQLite run uses the index that the cold SQLite
            // run created, as run() primes trel alone.
            for (bool cold : {true, false}) {
                if (cold && !q.field)
                    continue;
                for (bool sqlite : {false, true}) {
                    const std::string name = fmt::format("query/{}/{}/{}/{}", q.name, n, cold ? "cold" : "warm",
                                                         sqlite ? "sqlite" : "trel");
                    // The pointer to q stays valid until the benchmarks run because queries is a
                    // static array.
                    benchmark::RegisterBenchmark(name.c_str(), run, &q, n, cold, sqlite)
                        ->Iterations(cold ? 1 : 5)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    // Closes the databases before main returns instead of during static destruction.
    populations.clear();
    return 0;
}
