// Durable commits of the object store next to SQLite (WAL, synchronous=FULL,
// one row per object as a BLOB) and LMDB (default, durable), doing the same
// work in the same run, and next to the floor: a loop of 4 KiB pwrite +
// fdatasync on the same disk. For 1, 10 and 100 objects of 100 B and 4 KiB
// per transaction at 1, 4 and 16 writer threads: commits per second and
// p50/p99 latency. Then the ratios, and a long run of 10^6 updates of 1,000
// objects with a reader coming and going, with the resident memory.

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "database/ObjectDB.h"
#include "rfx/objects/default_object_model.h"
#include "store/LockFreeIndex.h"
#include "srl/bin/tests/stored_record_support.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace {

using namespace trel;
using clock_type = std::chrono::steady_clock;
// Wall time given to one configuration. The floor and the 54 runs registered in main (3 object
// counts, 2 sizes, 3 thread counts, 3 engines) make 55 runs, so together they take at least 33
// seconds.
constexpr double seconds_per_run = 0.6;

// The figures stay 0 when no commit succeeded or the configuration was not run; the ratios printed
// in main test for that before dividing.
struct figures {
    double rate = 0; // commits per second
    double p50_us = 0;
    double p99_us = 0;
};

// One engine: a transaction of `objects` records of `bytes` each by writer `thread`.
class engine {
public:
    virtual ~engine() = default;
    virtual void commit(int thread, int objects, std::size_t bytes, std::uint64_t round) = 0;
    // Called on the writer's own thread, before its first commit and after its last, for an engine
    // that keeps something per thread.
    virtual void thread_begin(int) {}
    virtual void thread_end(int) {}
};

// Lets the given number of writers commit until the time is up, then merges their latencies.
// Rounds count from 1 in each writer, and the engine must accept commits from all writers at once.
figures measure(engine& e, int threads, int objects, std::size_t bytes)
{
    // One list per writer, made before the threads start, so each appends to its own without a
    // lock; they are read only after the join.
    std::vector<std::vector<double>> lat{std::size_t(threads)};
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    const auto t0 = clock_type::now();
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            e.thread_begin(t);
            for (std::uint64_t round = 1; !stop; ++round) {
                const auto a = clock_type::now();
                try {
                    e.commit(t, objects, bytes, round);
                } catch (const std::exception& x) {
                    std::fprintf(stderr, "commit failed: %s %s\n", typeid(x).name(), x.what());
                    // A failed commit leaves no sample, so it counts neither in the rate nor in
                    // the percentiles, but the round still moves on.
                    continue;
                }
                lat[std::size_t(t)].push_back(std::chrono::duration<double, std::micro>(clock_type::now() - a).count());
            }
            e.thread_end(t);
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_run));
    stop = true;
    for (auto& t : ts)
        t.join();
    // Taken after the join: commits under way when stop was set are finished and counted, so their
    // time belongs in the divisor too.
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    std::vector<double> all;
    for (auto& v : lat)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    figures f;
    f.rate = double(all.size()) / wall;
    if (!all.empty()) {
        // Percentiles are picked by rank from the sorted list: of 200 samples p50 is element 100
        // and p99 element 198; of a single sample both are element 0.
        f.p50_us = all[all.size() / 2];
        f.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
}

std::string record_bytes(std::uint64_t id, std::int32_t version, std::size_t size)
{
    testkit::stored_record_parts p;
    p.id = id;
    p.version = version;
    // A size of 4096 gives a body of 3996 bytes. Sizes up to 100 give an empty body, which also
    // keeps the unsigned subtraction from wrapping.
    p.body = size > 100 ? size - 100 : 0;
    return testkit::stored_record_bytes(p);
}

class trel_engine : public engine {
public:
    trel_engine()
    {
        DBStorageFile::create(directory(_tmp / "db"));
        _cache = std::make_unique<DBCache>(_db, directory(_tmp / "db"), _model);
        // All 16 sessions are registered up front, as many as the largest thread count main asks
        // for; commit picks one by thread number, so no two writers share a session.
        for (auto& s : _sessions)
            _cache->insert_session(s);
    }
    ~trel_engine() override
    {
        // Members are destroyed in reverse order of declaration, the sessions before the cache, so
        // they are taken out here while both still exist.
        for (auto& s : _sessions)
            _cache->erase_session(s);
    }
    void commit(int thread, int objects, std::size_t bytes, std::uint64_t round) override
    {
        // A header of 20 bytes goes ahead of the records: LIB and a zero byte, the object count at
        // offset 4 and the length of all records at offset 12. The length is known only after the
        // loop.
        std::string lib(20, '\0');
        lib.replace(0, 3, "LIB");
        std::vector<obj_id> ids;
        std::string records;
        for (int i = 0; i < objects; ++i) {
            // Thread 3, object 5 and a base of 100000 give id 103006. With at most 100 objects and
            // 16 threads the ids of one configuration stay within 15100 of the base, so neither
            // writers nor configurations overlap.
            const std::uint64_t id = std::uint64_t(thread) * 1000 + std::uint64_t(i) + 1 + _base;
            ids.emplace_back(id);
            records += record_bytes(id, std::int32_t(round), bytes);
        }
        testkit::stored_put(lib, 4, std::uint64_t(objects));
        testkit::stored_put(lib, 12, records.size());
        std::istringstream in(lib + records);
        DBSession& s = _sessions[std::size_t(thread)];
        // Entry and commit are handed the same stream, so its read position carries over from one
        // call to the other.
        _cache->writer_entry(s, in, true);
        _cache->commit(s, ids, in);
        _cache->writer_exit(s);
    }
    // Each configuration writes objects of its own, from version 1.
    void next_configuration() { _base += 100'000; }
    DBCache& cache() { return *_cache; }

private:
    testkit::temp_dir _tmp;
    ObjectDB _db;
    default_object_model _model;
    std::unique_ptr<DBCache> _cache;
    DBSession _sessions[16];
    std::uint64_t _base = 0;
};

void sqlite_ok(int rc, const char* what)
{
    // DONE and ROW are the normal answers of sqlite3_step, so one check serves steps and the calls
    // that answer OK.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + what + " " + sqlite3_errstr(rc));
}

class sqlite_engine : public engine {
public:
    sqlite_engine() : _path(_tmp / "bench.sqlite")
    {
        // This connection creates the table and puts the file in WAL mode, which the file keeps;
        // the writers open connections of their own in thread_begin.
        sqlite3* db = open();
        sqlite_ok(sqlite3_exec(db, "CREATE TABLE objects(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr),
                  "create");
        sqlite3_close(db);
    }
    void thread_begin(int t) override { _db[t] = open(); }
    void thread_end(int t) override { sqlite3_close(_db[t]); }
    void commit(int thread, int objects, std::size_t bytes, std::uint64_t) override
    {
        sqlite3* db = _db[thread];
        const std::string blob(bytes, 'x');
        // IMMEDIATE takes the write lock at the start, so a writer waits for the others here, up
        // to the busy timeout, and the wait is part of its latency.
        sqlite_ok(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
        sqlite3_stmt* st = nullptr;
        // Prepared anew in each transaction, so that cost is in the latency as well. OR REPLACE is
        // needed because every round writes the same keys again.
        sqlite_ok(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO objects VALUES(?, ?)", -1, &st, nullptr), "prepare");
        for (int i = 0; i < objects; ++i) {
            sqlite3_bind_int64(st, 1, thread * 1000 + i);
            // SQLITE_STATIC makes SQLite use the buffer without a copy, so blob has to stay
            // unchanged until the statement is done with it.
            sqlite3_bind_blob(st, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
            sqlite_ok(sqlite3_step(st), "insert");
            // The statement must be reset before the next row can be bound to it.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite_ok(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    }

private:
    sqlite3* open()
    {
        sqlite3* db = nullptr;
        sqlite_ok(sqlite3_open(_path.c_str(), &db), "open");
        sqlite3_busy_timeout(db, 60'000);
        // The synchronous setting belongs to the connection and not to the file, so each
        // connection has to set it.
        sqlite_ok(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr),
                  "pragma");
        return db;
    }
    // Declared ahead of the path, which is built from it during construction.
    testkit::temp_dir _tmp;
    std::string _path;
    sqlite3* _db[16] = {};
};

class lmdb_engine : public engine {
public:
    lmdb_engine()
    {
        mdb_env_create(&_env);
        // The map size is also the upper limit of the database: 8 GiB for all configurations
        // together.
        mdb_env_set_mapsize(_env, std::size_t(8) << 30);
        if (mdb_env_open(_env, _tmp.path().c_str(), 0, 0600) != 0)
            throw std::runtime_error("lmdb open");
        MDB_txn* txn = nullptr;
        mdb_txn_begin(_env, nullptr, 0, &txn);
        // Without a name this opens the environment's main database. Other transactions may use
        // the handle once this one has committed.
        mdb_dbi_open(txn, nullptr, 0, &_dbi);
        mdb_txn_commit(txn);
    }
    ~lmdb_engine() override { mdb_env_close(_env); }
    void commit(int thread, int objects, std::size_t bytes, std::uint64_t) override
    {
        const std::string blob(bytes, 'x');
        MDB_txn* txn = nullptr;
        // LMDB admits one write transaction at a time, so writers queue here and the wait counts
        // in their latency.
        mdb_txn_begin(_env, nullptr, 0, &txn);
        for (int i = 0; i < objects; ++i) {
            // The key is the number's 8 bytes as they lie in memory. Thread 3, object 5 give 3005,
            // and later rounds overwrite the same keys.
            std::uint64_t key = std::uint64_t(thread) * 1000 + std::uint64_t(i);
            MDB_val k{sizeof key, &key};
            MDB_val v{blob.size(), const_cast<char*>(blob.data())};
            mdb_put(txn, _dbi, &k, &v, 0);
        }
        // The environment was opened without any no-sync flag, so the commit returns only after
        // the data is flushed.
        if (mdb_txn_commit(txn) != 0)
            throw std::runtime_error("lmdb commit");
    }

private:
    testkit::temp_dir _tmp;
    MDB_env* _env = nullptr;
    MDB_dbi _dbi = 0;
};

// The floor: what one durable 4 KiB write costs on this disk.
class floor_engine : public engine {
public:
    floor_engine() : _fd(::open((_tmp / "floor").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~floor_engine() override { ::close(_fd); }
    // Main runs this with a single writer, so the offset needs no guard. Each write extends the
    // file, which makes fdatasync flush the new file size too.
    void commit(int, int, std::size_t, std::uint64_t) override
    {
        static const std::string page(4096, 'f');
        if (::pwrite(_fd, page.data(), page.size(), off_t(_offset)) != 4096 || ::fdatasync(_fd) != 0)
            throw std::runtime_error("floor write");
        _offset += 4096;
    }

private:
    testkit::temp_dir _tmp;
    int _fd;
    std::uint64_t _offset = 0;
};

using key = std::tuple<int, std::size_t, int>; // objects, bytes, threads
// Figures by engine name, then configuration. The key's order (objects, bytes, threads) is the
// order of the table's rows.
std::map<std::string, std::map<key, figures>> results;
figures floor_figures;
std::unique_ptr<trel_engine> trel_e;
std::unique_ptr<sqlite_engine> sqlite_e;
std::unique_ptr<lmdb_engine> lmdb_e;

void run_config(benchmark::State& state, const std::string& name, engine* e, key k)
{
    for (auto _ : state) {
        // Moves the id base before measure starts its threads, since rounds, and with them the
        // record versions, begin again at 1.
        if (name == "trel")
            trel_e->next_configuration();
        const figures f = measure(*e, std::get<2>(k), std::get<0>(k), std::get<1>(k));
        results[name][k] = f;
        // Manual time reports the nominal duration; the rate in the counters uses the wall time
        // that measure took itself.
        state.SetIterationTime(seconds_per_run);
        state.counters["commits_per_s"] = f.rate;
        state.counters["p50_us"] = f.p50_us;
        state.counters["p99_us"] = f.p99_us;
    }
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// 10^6 updates of 1,000 objects by 4 writers, 100 objects a commit, with a
// reader coming and going; resident memory and versions held are printed.
void long_run()
{
    testkit::temp_dir tmp;
    DBStorageFile::create(directory(tmp / "db"));
    ObjectDB db;
    default_object_model model;
    // Declared after the database and model it is built with, so it is destroyed before them.
    DBCache cache(db, directory(tmp / "db"), model);
    constexpr int writers = 4;
    constexpr int commits_each = 2500; // 4 * 2500 * 100 = 10^6 updates
    std::atomic<bool> reading{true};
    std::atomic<std::uint64_t> most_held{0};
    const long rss_start = resident_kib();
    std::vector<std::thread> ts;
    for (int w = 0; w < writers; ++w)
        ts.emplace_back([&, w] {
            DBSession s;
            cache.insert_session(s);
            for (int c = 1; c <= commits_each; ++c) {
                std::string lib(20, '\0'), records;
                lib.replace(0, 3, "LIB");
                std::vector<obj_id> ids;
                for (int i = 0; i < 100; ++i) {
                    // Writer w owns objects w*250+1 .. w*250+250.
                    const std::uint64_t id = std::uint64_t(w) * 250 + std::uint64_t((c * 100 + i) % 250) + 1;
                    ids.emplace_back(id);
                }
                // Where the range wraps, as in commit 2, the ids come out of order; sorting puts
                // ids and records in ascending order.
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                for (const obj_id& id : ids)
                    records += record_bytes(id.value(), c, 100);
                testkit::stored_put(lib, 4, ids.size());
                testkit::stored_put(lib, 12, records.size());
                std::istringstream in(lib + records);
                cache.writer_entry(s, in, true);
                cache.commit(s, ids, in);
                cache.writer_exit(s);
                std::uint64_t held = cache.versions_held();
                std::uint64_t seen = most_held.load();
                // Raises the shared maximum. A failed exchange reloads seen, so the loop ends as
                // soon as another writer has stored a value at least as high.
                while (held > seen && !most_held.compare_exchange_weak(seen, held)) {
                }
            }
            cache.erase_session(s);
        });
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        while (reading) {
            // A new session on every pass, so the reader really leaves the cache in between. The
            // three ids are the first objects of writers 0, 1 and 2, each first written by its
            // owner's second commit.
            DBSession s;
            cache.insert_session(s);
            cache.reader_entry(s);
            std::ostringstream out;
            cache.send_objects(s, {obj_id(1), obj_id(251), obj_id(501)}, out);
            cache.reader_exit(s);
            cache.erase_session(s);
        }
    });
    const auto t0 = clock_type::now();
    for (auto& t : ts)
        t.join();
    // Cleared only after the writers are done, so the reader runs alongside them throughout; it
    // finishes its current pass before the join returns.
    reading = false;
    reader.join();
    const double secs = std::chrono::duration<double>(clock_type::now() - t0).count();
    std::printf("\n10^6 updates of 1,000 objects (4 writers, 100 objects a commit, a reader coming and going): "
                "%.1f s, versions held at most %llu, resident memory %ld KiB -> %ld KiB\n",
                secs, static_cast<unsigned long long>(most_held.load()), rss_start, resident_kib());
}

} // namespace

int main(int argc, char** argv)
{
    trel::init();
    benchmark::Initialize(&argc, argv);
    trel_e = std::make_unique<trel_engine>();
    sqlite_e = std::make_unique<sqlite_engine>();
    lmdb_e = std::make_unique<lmdb_engine>();
    floor_engine floor_e;
    // Registered first and so run first. The lambda holds floor_e by reference, which works
    // because main runs the benchmarks before it returns.
    benchmark::RegisterBenchmark("floor/pwrite4KiB+fdatasync", [&](benchmark::State& st) {
        for (auto _ : st) {
            floor_figures = measure(floor_e, 1, 1, 4096);
            st.SetIterationTime(seconds_per_run);
            st.counters["commits_per_s"] = floor_figures.rate;
            st.counters["p50_us"] = floor_figures.p50_us;
            st.counters["p99_us"] = floor_figures.p99_us;
        }
    })->Iterations(1)->UseManualTime();
    for (int objects : {1, 10, 100})
        for (std::size_t bytes : {std::size_t(100), std::size_t(4096)})
            for (int threads : {1, 4, 16})
                for (auto [name, e] : std::vector<std::pair<std::string, engine*>>{
                         {"trel", trel_e.get()}, {"sqlite", sqlite_e.get()}, {"lmdb", lmdb_e.get()}}) {
                    // The benchmarks run after these loops have ended, so the lambda takes copies
                    // of name, engine pointer and key. The engines themselves must live until the
                    // runs are over.
                    const key k{objects, bytes, threads};
                    benchmark::RegisterBenchmark(
                        fmt::format("{}/objects:{}/bytes:{}/threads:{}", name, objects, bytes, threads).c_str(),
                        [name, e, k](benchmark::State& st) { run_config(st, name, e, k); })
                        ->Iterations(1)
                        ->UseManualTime();
                }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\ncommits/s (p50 us, p99 us); floor %.0f/s (p50 %.0f us)\n", floor_figures.rate,
                floor_figures.p50_us);
    std::printf("%-28s %22s %22s %22s %9s %9s %9s\n", "objects/bytes/threads", "trel", "sqlite", "lmdb",
                "trel/sql", "trel/lmdb", "floor/trel");
    // Rows come from the trel results alone; looking up an engine that was not run adds zero
    // figures, and its ratio prints as 0.
    for (const auto& [k, t] : results["trel"]) {
        const figures s = results["sqlite"][k];
        const figures l = results["lmdb"][k];
        std::printf("%-28s %8.0f (%5.0f,%6.0f) %8.0f (%5.0f,%6.0f) %8.0f (%5.0f,%6.0f) %9.2f %9.2f %9.2f\n",
                    fmt::format("{}/{}/{}", std::get<0>(k), std::get<1>(k), std::get<2>(k)).c_str(), t.rate,
                    t.p50_us, t.p99_us, s.rate, s.p50_us, s.p99_us, l.rate, l.p50_us, l.p99_us,
                    s.rate > 0 ? t.rate / s.rate : 0, l.rate > 0 ? t.rate / l.rate : 0,
                    t.rate > 0 ? floor_figures.rate / t.rate : 0);
    }
    // Rates are inverse to time per commit: a floor of 2000 commits per second against 1600 here
    // prints 1.25.
    const figures one = results["trel"][key{1, 4096, 1}];
    const figures sixteen = results["trel"][key{1, 4096, 16}];
    std::printf("single writer, 1 object of 4 KiB: %.2f x the floor's time per commit (goal 1.5)\n",
                one.rate > 0 ? floor_figures.rate / one.rate : 0);
    std::printf("16 writers against 1 (1 object of 4 KiB): %.2f x the commits per second (goal 4)\n",
                one.rate > 0 ? sixteen.rate / one.rate : 0);
    // Read before the engine is released. The long run has a cache of its own, so its forces are
    // not in this number.
    std::printf("forces of both files: %llu\n", static_cast<unsigned long long>(trel_e->cache().forces()));
    long_run();
    // The engines are globals; releasing them here runs their destructors before main returns
    // rather than during static destruction.
    trel_e.reset();
    sqlite_e.reset();
    lmdb_e.reset();
    return 0;
}
