// The field-index B-tree against SQLite and LMDB doing the same work in the
// same run: load n random 64-bit keys (each with an id), then point lookups
// and range scans of 100 pairs. Each figure is printed, then the ratios.
//
// n is 10^6; TREL_BENCH_LARGE=1 in the environment adds n = 10^7 (several
// minutes). The trel tree runs twice: with the default cache of 1000 blocks,
// and with a cache big enough for the whole tree.
//
// Durability at the end of the load: the trel tree writes back and forces its
// file; LMDB commits without sync and then forces its file once; SQLite runs
// with synchronous off, as a bulk load would.

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "rfx/objects/obj_id.h"
#include "btree/btree.h"
#include "testing/temp_dir.h"

namespace {

using namespace trel;

// Serves both as the number of timed probes and as the number of hits that lookup() expects.
constexpr int lookups = 1'000'000;
constexpr int scans = 20'000;
constexpr int scan_length = 100;

// One key-value store under test.
class engine {
public:
    // Virtual because a store owns its engine through a unique_ptr to this base.
    virtual ~engine() = default;
    virtual void insert(std::uint64_t key, std::uint64_t id) = 0;
    // Called once, after the last insert and before the first find or scan; load() times it as
    // part of the load.
    virtual void finish_load() = 0;
    virtual bool find(std::uint64_t key) = 0;
    // Visits up to n pairs from the first key not below the key; returns the number visited.
    virtual int scan(std::uint64_t key, int n) = 0;
};

using u64_tree = btree<unsigned long, obj_id, cmpkv<unsigned long>, cmpk<unsigned long>, 4096, 168,
                       type_traits<unsigned long>, type_traits<obj_id>>;

class trel_engine : public engine {
public:
    // The empty callback is only stored by the tree; this constructor of btree also opens it, so
    // the engine is ready for inserts at once.
    trel_engine(const std::string& dir, std::uint64_t cache)
        : _file(filepath(dir + "/bench.fix")), _tree(_file, cache, {}, {}, [] {}) {}
    void insert(std::uint64_t key, std::uint64_t id) override { _tree.insert({key, obj_id(id)}); }
    // The tree's destructor writes nothing, so this call is what brings the blocks still in the
    // cache, and the final header, to the file.
    void finish_load() override { _tree.swapout_all(); }
    bool find(std::uint64_t key) override {
        // lower_bound stops at the first key not below the wanted one, so a different key there,
        // or the end, means the key is absent.
        auto it = _tree.lower_bound(key);
        return it != _tree.end() && it->first == key;
    }
    int scan(std::uint64_t key, int n) override {
        int seen = 0;
        for (auto it = _tree.lower_bound(key); seen < n && it != _tree.end(); ++it)
            ++seen;
        return seen;
    }

private:
    // Must stay declared before _tree: the tree keeps a pointer to the file and reads it while
    // being constructed, and members are destroyed in reverse order.
    unbuffered_file _file;
    u64_tree _tree;
};

// SQLITE_ROW and SQLITE_DONE are the normal results of a step, so they pass along with SQLITE_OK.
void sqlite_check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(fmt::format("sqlite {}: {}", what, sqlite3_errmsg(db)));
}

class sqlite_engine : public engine {
public:
    explicit sqlite_engine(const std::string& dir) {
        sqlite_check(sqlite3_open((dir + "/bench.db").c_str(), &_db), _db, "open");
        exec("PRAGMA synchronous=OFF");
        exec("CREATE TABLE pairs(k INTEGER, id INTEGER)");
        // Holds both columns, so the lookups and scans can be answered from the index alone,
        // without visiting the table; its order also spares the scan's ORDER BY a sort.
        exec("CREATE INDEX pairs_k ON pairs(k, id)");
        // Opens one transaction around the whole load, ended by finish_load(); otherwise each
        // insert would commit on its own.
        exec("BEGIN");
        // The statements are compiled against the schema, so they can be prepared only after the
        // table exists.
        prepare("INSERT INTO pairs(k, id) VALUES(?, ?)", &_insert);
        prepare("SELECT id FROM pairs WHERE k = ? LIMIT 1", &_find);
        prepare("SELECT k, id FROM pairs WHERE k >= ? ORDER BY k, id LIMIT ?", &_scan);
    }
    ~sqlite_engine() override {
        // Statements go before the connection, since sqlite3_close refuses to close one that still
        // has unfinalized statements. Finalizing a null statement does nothing.
        for (auto* s : {_insert, _find, _scan})
            sqlite3_finalize(s);
        sqlite3_close(_db);
    }
    void insert(std::uint64_t key, std::uint64_t id) override {
        // The cast is one to one, so equality lookups still match, but keys from 2^63 up become
        // negative and the index orders them before the smaller ones.
        sqlite3_bind_int64(_insert, 1, static_cast<sqlite3_int64>(key));
        sqlite3_bind_int64(_insert, 2, static_cast<sqlite3_int64>(id));
        sqlite_check(sqlite3_step(_insert), _db, "insert");
        // A reset makes the statement ready for the next bindings and leaves no write pending when
        // finish_load() commits.
        sqlite3_reset(_insert);
    }
    void finish_load() override { exec("COMMIT"); }
    bool find(std::uint64_t key) override {
        sqlite3_bind_int64(_find, 1, static_cast<sqlite3_int64>(key));
        bool found = sqlite3_step(_find) == SQLITE_ROW;
        sqlite3_reset(_find);
        return found;
    }
    int scan(std::uint64_t key, int n) override {
        sqlite3_bind_int64(_scan, 1, static_cast<sqlite3_int64>(key));
        sqlite3_bind_int(_scan, 2, n);
        int seen = 0;
        while (sqlite3_step(_scan) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(_scan, 1));
            ++seen;
        }
        sqlite3_reset(_scan);
        return seen;
    }

private:
    void exec(const char* sql) { sqlite_check(sqlite3_exec(_db, sql, nullptr, nullptr, nullptr), _db, sql); }
    void prepare(const char* sql, sqlite3_stmt** s) {
        sqlite_check(sqlite3_prepare_v2(_db, sql, -1, s, nullptr), _db, sql);
    }
    sqlite3* _db = nullptr;
    sqlite3_stmt* _insert = nullptr;
    sqlite3_stmt* _find = nullptr;
    sqlite3_stmt* _scan = nullptr;
};

void lmdb_check(int rc, const char* what) {
    if (rc != MDB_SUCCESS)
        throw std::runtime_error(fmt::format("lmdb {}: {}", what, mdb_strerror(rc)));
}

// Keys are (key, id) as 16 big-endian bytes, so that byte order is the pair order.
class lmdb_engine : public engine {
public:
    explicit lmdb_engine(const std::string& dir) {
        lmdb_check(mdb_env_create(&_env), "create");
        // The map size, here 8 GiB, is the upper limit of the database; a put that needs more
        // fails.
        lmdb_check(mdb_env_set_mapsize(_env, std::size_t(8) << 30), "mapsize");
        lmdb_check(mdb_env_open(_env, dir.c_str(), MDB_NOSYNC, 0600), "open");
        lmdb_check(mdb_txn_begin(_env, nullptr, 0, &_txn), "begin");
        // A null name selects the environment's main database. The handle stays valid after this
        // transaction commits, so the later read transaction uses it too.
        lmdb_check(mdb_dbi_open(_txn, nullptr, 0, &_dbi), "dbi");
    }
    ~lmdb_engine() override {
        // The cursor belongs to the read transaction, so it is closed before that transaction
        // ends, and the environment goes last.
        if (_cursor)
            mdb_cursor_close(_cursor);
        if (_txn)
            mdb_txn_abort(_txn);
        mdb_env_close(_env);
    }
    void insert(std::uint64_t key, std::uint64_t id) override {
        unsigned char bytes[16];
        encode(key, id, bytes);
        // The id is part of the key and the value is empty, so equal keys with different ids stay
        // separate entries.
        MDB_val k{16, bytes}, v{0, nullptr};
        lmdb_check(mdb_put(_txn, _dbi, &k, &v, 0), "put");
    }
    // The commit ends the write transaction and frees its handle, so _txn is then replaced by a
    // read-only one. The sync is forced with 1 because the environment was opened with MDB_NOSYNC.
    // find() and scan() work through the cursor opened here and need this call first.
    void finish_load() override {
        lmdb_check(mdb_txn_commit(_txn), "commit");
        lmdb_check(mdb_env_sync(_env, 1), "sync");
        lmdb_check(mdb_txn_begin(_env, nullptr, MDB_RDONLY, &_txn), "read txn");
        lmdb_check(mdb_cursor_open(_txn, _dbi, &_cursor), "cursor");
    }
    bool find(std::uint64_t key) override {
        unsigned char bytes[16];
        // Id 0 gives the smallest entry the key can have, so MDB_SET_RANGE lands on its first pair
        // if there is one; comparing the first 8 bytes then ignores the id.
        encode(key, 0, bytes);
        MDB_val k{16, bytes}, v;
        if (mdb_cursor_get(_cursor, &k, &v, MDB_SET_RANGE) != MDB_SUCCESS)
            return false;
        return std::memcmp(k.mv_data, bytes, 8) == 0;
    }
    int scan(std::uint64_t key, int n) override {
        unsigned char bytes[16];
        encode(key, 0, bytes);
        MDB_val k{16, bytes}, v;
        int seen = 0;
        // The first call positions the cursor and the later ones advance it; running off the last
        // entry returns MDB_NOTFOUND, which ends the loop early.
        for (int rc = mdb_cursor_get(_cursor, &k, &v, MDB_SET_RANGE); rc == MDB_SUCCESS && seen < n;
             rc = mdb_cursor_get(_cursor, &k, &v, MDB_NEXT)) {
            benchmark::DoNotOptimize(k.mv_data);
            ++seen;
        }
        return seen;
    }

private:
    // Most significant byte first. Key 258 gives six zeros, then 1 and 2; key 255 gives seven
    // zeros, then 255, and so sorts before it bytewise. In little-endian order 255 would come
    // after 258.
    static void encode(std::uint64_t key, std::uint64_t id, unsigned char* out) {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<unsigned char>(key >> (56 - 8 * i));
            out[8 + i] = static_cast<unsigned char>(id >> (56 - 8 * i));
        }
    }
    MDB_env* _env = nullptr;
    MDB_txn* _txn = nullptr;
    MDB_dbi _dbi = 0;
    MDB_cursor* _cursor = nullptr;
};

// The loaded stores, kept from the load to the lookups and scans.
struct store {
    // Declared before db so that it is destroyed after it, once the engine has closed its files.
    std::unique_ptr<trel::testkit::temp_dir> dir;
    std::unique_ptr<engine> db;
    std::vector<std::uint64_t> keys;
};
// Keyed by engine name followed by n, such as "sqlite1000000".
std::map<std::string, store> stores;
// Rates by (n, operation, engine).
std::map<std::tuple<long, std::string, std::string>, double> rates;

std::vector<std::uint64_t> random_keys(long n) {
    // The fixed seed gives every engine the same keys in the same order.
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> keys(static_cast<std::size_t>(n));
    for (auto& k : keys)
        k = rng();
    return keys;
}

std::unique_ptr<engine> make(const std::string& name, const std::string& dir, long n) {
    if (name == "trel")
        return std::make_unique<trel_engine>(dir, u64_tree::default_cache_capacity);
    if (name == "trel-whole-tree-cached")
        return std::make_unique<trel_engine>(dir, static_cast<std::uint64_t>(n / 80 + 100));
    if (name == "sqlite")
        return std::make_unique<sqlite_engine>(dir);
    // Any other name gets LMDB, so a new engine needs its own test above.
    return std::make_unique<lmdb_engine>(dir);
}

template <class F>
double timed(F f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void record(benchmark::State& state, long n, const std::string& op, const std::string& name, double count,
            double seconds) {
    // The benchmarks use manual time, so only the seconds passed here are reported and the setup
    // around timed() is left out.
    state.SetIterationTime(seconds);
    state.counters["per_second"] = count / seconds;
    rates[{n, op, name}] = count / seconds;
}

void load(benchmark::State& state, std::string name, long n) {
    for (auto _ : state) {
        store s;
        s.dir = std::make_unique<trel::testkit::temp_dir>();
        s.db = make(name, s.dir->path(), n);
        s.keys = random_keys(n);
        double seconds = timed([&] {
            for (std::size_t i = 0; i < s.keys.size(); ++i)
                s.db->insert(s.keys[i], i);
            s.db->finish_load();
        });
        record(state, n, "inserts", name, static_cast<double>(n), seconds);
        stores[name + std::to_string(n)] = std::move(s);
    }
}

void lookup(benchmark::State& state, std::string name, long n) {
    for (auto _ : state) {
        // Throws when load() has not kept a store for this name and n, so the insert benchmark has
        // to run first.
        store& s = stores.at(name + std::to_string(n));
        std::mt19937_64 rng(7);
        long found = 0;
        double seconds = timed([&] {
            for (int i = 0; i < lookups; ++i)
                found += s.db->find(s.keys[rng() % s.keys.size()]);
        });
        // Each probed key is drawn from the loaded ones, so every lookup must hit.
        if (found != lookups)
            state.SkipWithError("a stored key was not found");
        record(state, n, "point lookups", name, lookups, seconds);
    }
}

void scan(benchmark::State& state, std::string name, long n) {
    for (auto _ : state) {
        store& s = stores.at(name + std::to_string(n));
        std::mt19937_64 rng(8);
        long seen = 0;
        double seconds = timed([&] {
            // Starts are random 64-bit values rather than stored keys; one near the end of the
            // order may visit fewer than 100 pairs.
            for (int i = 0; i < scans; ++i)
                seen += s.db->scan(rng(), scan_length);
        });
        benchmark::DoNotOptimize(seen);
        record(state, n, "range scans (100 pairs)", name, scans, seconds);
        // s refers into the map and is dangling from here on, so this stays the last statement to
        // touch the store.
        stores.erase(name + std::to_string(n)); // frees the store before the next engine loads
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes = {1'000'000};
    if (const char* large = std::getenv("TREL_BENCH_LARGE"); large && std::string(large) == "1")
        sizes.push_back(10'000'000);
    const std::vector<std::string> names = {"trel", "trel-whole-tree-cached", "sqlite", "lmdb"};
    for (long n : sizes)
        for (const auto& name : names) {
            auto label = [&](const char* op) { return fmt::format("btree/{}/{}/{}", op, name, n); };
            // Benchmarks run in the order they are registered: insert fills the store, lookup
            // reads it, scan reads and drops it. One iteration each is required, since a second
            // scan would find no store.
            benchmark::RegisterBenchmark(label("insert").c_str(), load, name, n)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(label("lookup").c_str(), lookup, name, n)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(label("scan").c_str(), scan, name, n)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-10s %-24s %-24s %14s %12s\n", "n", "operation", "engine", "per second",
                "trel / this");
    for (const auto& [key, rate] : rates) {
        auto [n, op, name] = key;
        auto base = rates.find({n, op, "trel"});
        // Above 1 means the trel tree with the default cache is faster: 500,000 per second against
        // 250,000 gives 2.00. Its own row shows 1.00, and 0 stands for no trel figure to compare
        // with.
        double ratio = base == rates.end() ? 0 : base->second / rate;
        std::printf("%-10ld %-24s %-24s %14.0f %12.2f\n", n, op.c_str(), name.c_str(), rate, ratio);
    }
    return 0;
}
