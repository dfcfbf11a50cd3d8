// Field-index sets at work, each next to a baseline in the same run:
//
// - bulk load of n objects (one int value each, read from their stored
//   records) by external merge sort and bottom-up build, against the floor
//   (std::sort of the same entries and one sequential write of the result,
//   forced to the device) and SQLite's CREATE INDEX over the same values;
//   seconds, bytes written (write calls, /proc/self/io) and peak memory above
//   the start of each step. n = 10^6; TREL_BENCH_LARGE=1 adds 10^7.
// - cost of one update (an object's value changes) at index sizes 10^4, 10^5
//   and 10^6: the old pairs found by the keys of the previous record, with
//   the default cache and with the whole tree cached; and, for contrast, the
//   old pairs found by walking the whole set.
// - a range scan of 10^6 entries, against the same ids read from a sorted
//   vector and from SQLite's index.
//
// Ratios are printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/rmm_wunbuf_file.h"
#include "index/FIxSet.h"
#include "index/FieldIndex.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace fixbench {

using namespace trel;

struct valued {
    int number = 0;
    static void kmv_class_init(cls<valued>& c) { c.member(&valued::number, "number"); }
    static inline cls<valued> kmv_class{"fixbench::valued"};
};

constexpr int distinct = 65536;

// Records of `distinct` values in a mapped data file, and n objects, each
// with a random id and one of the records.
class population {
public:
    explicit population(const std::string& dir) : _path(dir + "/store.tsf")
    {
        std::mt19937 rng(1);
        std::ostringstream os;
        srl_bin writer;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> where;
        for (int v = 0; v < distinct; ++v) {
            valued x;
            x.number = int(rng() % 2'000'000'000) - 1'000'000'000;
            numbers.push_back(x.number);
            const std::uint64_t at = std::uint64_t(os.tellp());
            writer.externalize_object(os, obj_ref(&cls_reg::get_cls<valued>(), &x),
                                      object_meta(obj_id(std::uint64_t(v) + 1), obj_version(0)));
            where.push_back({at, std::uint64_t(os.tellp()) - at});
        }
        std::ofstream(_path, std::ios::binary) << os.str();
        _map = std::make_unique<rmm_wunbuf_file>(filepath(_path));
        srl_bin_node_class* s = srl_bin_reg::instance().get_srl(cls_reg::get_cls<valued>());
        for (auto [at, size] : where)
            records.push_back(fix_record_at(s, _map->base() + at, size));
    }

    void objects(std::uint64_t n)
    {
        std::mt19937_64 rng(n);
        ids.resize(n);
        values.resize(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            ids[i] = obj_id((rng() >> 4) + 1);
            values[i] = std::uint32_t(rng() % distinct);
        }
    }

    fix_object_feeder feeder()
    {
        return [this, next = std::size_t(0)](std::vector<fix_object>& out, unsigned long n) mutable {
            std::size_t k = 0;
            for (; k < n && next < ids.size(); ++k, ++next)
                out.push_back({ids[next], records[values[next]]});
            return k;
        };
    }

    std::vector<fix_record> records;
    std::vector<int> numbers;
    std::vector<obj_id> ids;
    std::vector<std::uint32_t> values;

private:
    std::string _path;
    std::unique_ptr<rmm_wunbuf_file> _map;
};

std::unique_ptr<population> people;
std::unique_ptr<testkit::temp_dir> people_dir;

population& source()
{
    if (!people) {
        people_dir = std::make_unique<testkit::temp_dir>();
        people = std::make_unique<population>(people_dir->path());
    }
    return *people;
}

// ---- what a step costs ----

std::uint64_t proc_figure(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

struct cost {
    double seconds = 0;
    double bytes_written = 0;
    double peak_bytes = 0;
};

// Time, bytes handed to write calls and the peak resident memory above the
// start, of f.
template <class F>
cost measure(F f)
{
    // Memory freed by earlier steps goes back first, so that reusing it
    // counts as growth; then the peak restarts.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t rss = proc_figure("/proc/self/status", "VmRSS:") * 1024;
    const std::uint64_t written = proc_figure("/proc/self/io", "wchar:");
    const auto start = std::chrono::steady_clock::now();
    f();
    cost c;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.bytes_written = double(proc_figure("/proc/self/io", "wchar:") - written);
    const std::uint64_t peak = proc_figure("/proc/self/status", "VmHWM:") * 1024;
    c.peak_bytes = peak > rss ? double(peak - rss) : 0;
    return c;
}

// Results by (task, n, variant).
std::map<std::tuple<std::string, long, std::string>, cost> results;

void report(benchmark::State& state, const std::string& task, long n, const std::string& variant, const cost& c)
{
    state.SetIterationTime(c.seconds);
    state.counters["MB_written"] = c.bytes_written / 1e6;
    state.counters["peak_MB"] = c.peak_bytes / 1e6;
    results[{task, n, variant}] = c;
}

// A set over "number" in its own directory.
struct set_on_disk {
    set_on_disk() : owner(cls_id("trel::sint32"), "number")
    {
        set.field_index(&owner);
        set.create(directory(dir.path()), obj_id(1));
        set.load(directory(dir.path()));
    }
    testkit::temp_dir dir;
    FieldIndex owner;
    FIxSet<int> set;
};

// ---- bulk load ----

void bulk_trel(benchmark::State& state, long n)
{
    population& p = source();
    p.objects(std::uint64_t(n));
    for (auto _ : state) {
        set_on_disk s;
        const cost c = measure([&] {
            s.set.bulk_load_records(directory(s.dir.path()), std::uint64_t(n), p.feeder());
            s.set.flush();
        });
        if (s.set.size() != std::uint64_t(n))
            state.SkipWithError("entries missing");
        report(state, "bulk load", n, "trel", c);
    }
}

void bulk_floor(benchmark::State& state, long n)
{
    population& p = source();
    p.objects(std::uint64_t(n));
    for (auto _ : state) {
        testkit::temp_dir dir;
        double seconds = 0;
        const cost c = measure([&] {
            std::vector<std::pair<int, obj_id>> entries(p.ids.size());
            for (std::size_t i = 0; i < entries.size(); ++i)
                entries[i] = {p.numbers[p.values[i]], p.ids[i]};
            const auto start = std::chrono::steady_clock::now();
            {
                std::sort(entries.begin(), entries.end(), cmpkv<int>());
                const int fd = ::open((dir / "sorted").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                const char* bytes = reinterpret_cast<const char*>(entries.data());
                std::size_t left = entries.size() * sizeof(entries[0]);
                while (left > 0) {
                    const ssize_t w = ::write(fd, bytes, std::min<std::size_t>(left, std::size_t(1) << 24));
                    if (w <= 0)
                        break;
                    bytes += w;
                    left -= std::size_t(w);
                }
                ::fdatasync(fd);
                ::close(fd);
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        // The time of sorting and writing; the memory of the entries as well.
        report(state, "bulk load", n, "std::sort + write", {seconds, c.bytes_written, c.peak_bytes});
    }
}

void sqlite_ok(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(fmt::format("sqlite {}: {}", what, sqlite3_errmsg(db)));
}

// SQLite databases of (v, id) rows, kept from the index build to the scans.
std::map<long, std::pair<std::unique_ptr<testkit::temp_dir>, sqlite3*>> sqlite_dbs;

void bulk_sqlite(benchmark::State& state, long n)
{
    population& p = source();
    p.objects(std::uint64_t(n));
    for (auto _ : state) {
        auto dir = std::make_unique<testkit::temp_dir>();
        sqlite3* db = nullptr;
        sqlite_ok(sqlite3_open((dir->path() + "/bench.db").c_str(), &db), db, "open");
        auto exec = [db](const char* sql) { sqlite_ok(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); };
        exec("PRAGMA synchronous=OFF");
        exec("CREATE TABLE t(v INTEGER, id INTEGER)");
        exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite_ok(sqlite3_prepare_v2(db, "INSERT INTO t(v, id) VALUES(?, ?)", -1, &insert, nullptr), db, "prepare");
        for (std::size_t i = 0; i < p.ids.size(); ++i) {
            sqlite3_bind_int64(insert, 1, p.numbers[p.values[i]]);
            sqlite3_bind_int64(insert, 2, sqlite3_int64(p.ids[i].value()));
            sqlite_ok(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
        // Durable at the end, as the set's load is.
        exec("PRAGMA synchronous=FULL");
        const cost c = measure([&] { exec("CREATE INDEX t_v ON t(v, id)"); });
        report(state, "bulk load", n, "sqlite CREATE INDEX", c);
        if (auto old = sqlite_dbs.find(n); old != sqlite_dbs.end())
            sqlite3_close(old->second.second);
        sqlite_dbs[n] = {std::move(dir), db};
    }
}

// ---- updates ----

void updates(benchmark::State& state, long n, bool whole_tree_cached, bool by_keys)
{
    population& p = source();
    p.objects(std::uint64_t(n));
    set_on_disk s;
    s.set.bulk_load_records(directory(s.dir.path()), std::uint64_t(n), p.feeder());
    if (whole_tree_cached)
        s.set.cache_capacity(std::uint64_t(n) / 80 + 100);
    const int count = by_keys ? 50'000 : 200;
    std::mt19937_64 rng(3);
    auto update = [&](int times) {
        for (int k = 0; k < times; ++k) {
            const std::size_t i = rng() % p.ids.size();
            const std::uint32_t old = p.values[i];
            p.values[i] = std::uint32_t((old + 1 + rng() % 1000) % distinct);
            s.set.insert_record(p.ids[i], p.records[p.values[i]], by_keys ? &p.records[old] : nullptr, true);
        }
    };
    // Measured in the steady state: the blocks a cache can hold are in it,
    // and the leaves the bulk load filled have split once.
    if (whole_tree_cached)
        s.set.copy_ptr(s.set.begin(), s.set.end(), std::back_inserter(*std::make_unique<std::vector<obj_id>>()));
    update(by_keys ? count : 0);
    for (auto _ : state) {
        const cost c = measure([&] { update(count); });
        if (s.set.size() != std::uint64_t(n))
            state.SkipWithError("entries lost or doubled");
        const std::string variant = std::string(by_keys ? "by keys" : "by walk") +
                                    (whole_tree_cached ? ", whole tree cached" : ", cache 1000 blocks");
        state.SetIterationTime(c.seconds);
        state.counters["us_per_update"] = c.seconds / count * 1e6;
        results[{"update (us per object)", n, variant}] = {c.seconds / count * 1e6, c.bytes_written / count, 0};
    }
}

// ---- range scans ----

void scan_trel(benchmark::State& state, long n)
{
    population& p = source();
    p.objects(std::uint64_t(n));
    set_on_disk s;
    s.set.bulk_load_records(directory(s.dir.path()), std::uint64_t(n), p.feeder());
    s.set.flush();
    // The output's pages are in memory before the scan.
    std::vector<obj_id> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        out.clear();
        const cost c = measure([&] { s.set.copy_ptr(s.set.begin(), s.set.end(), std::back_inserter(out)); });
        if (out.size() != std::size_t(n))
            state.SkipWithError("entries missing");
        report(state, "range scan", n, "trel", c);
    }
}

void scan_vector(benchmark::State& state, long n)
{
    population& p = source();
    p.objects(std::uint64_t(n));
    std::vector<std::pair<int, obj_id>> entries(p.ids.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {p.numbers[p.values[i]], p.ids[i]};
    std::sort(entries.begin(), entries.end(), cmpkv<int>());
    std::vector<obj_id> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        out.clear();
        const cost c = measure([&] {
            for (const auto& e : entries)
                out.push_back(e.second);
        });
        benchmark::DoNotOptimize(out.data());
        report(state, "range scan", n, "sorted vector", c);
    }
}

void scan_sqlite(benchmark::State& state, long n)
{
    for (auto _ : state) {
        auto it = sqlite_dbs.find(n);
        if (it == sqlite_dbs.end()) {
            state.SkipWithError("no database");
            break;
        }
        sqlite3* db = it->second.second;
        sqlite3_stmt* scan = nullptr;
        sqlite_ok(sqlite3_prepare_v2(db, "SELECT id FROM t INDEXED BY t_v WHERE v >= -2147483648 ORDER BY v, id", -1,
                                     &scan, nullptr),
                  db, "prepare");
        std::vector<std::int64_t> out(static_cast<std::size_t>(n));
        out.clear();
        const cost c = measure([&] {
            while (sqlite3_step(scan) == SQLITE_ROW)
                out.push_back(sqlite3_column_int64(scan, 0));
        });
        sqlite3_finalize(scan);
        if (out.size() != std::size_t(n))
            state.SkipWithError("rows missing");
        report(state, "range scan", n, "sqlite index", c);
    }
}

void print_ratios()
{
    std::printf("\n%-24s %-10s %-36s %12s %12s %12s %10s\n", "task", "n", "variant", "seconds", "MB written",
                "peak MB", "ratio");
    for (const auto& [key, c] : results) {
        const auto& [task, n, variant] = key;
        // Against trel in the same task and n; updates against the keyed
        // update with the default cache at the smallest size.
        double ratio = 0;
        if (task == "update (us per object)") {
            auto base = results.find({task, 10'000, variant});
            ratio = base == results.end() ? 0 : c.seconds / base->second.seconds;
        } else {
            auto base = results.find({task, n, "trel"});
            ratio = base == results.end() ? 0 : base->second.seconds / c.seconds;
        }
        std::printf("%-24s %-10ld %-36s %12.4f %12.1f %12.1f %10.2f\n", task.c_str(), n, variant.c_str(), c.seconds,
                    c.bytes_written / 1e6, c.peak_bytes / 1e6, ratio);
    }
    std::printf("\nratio: bulk load and range scan: trel's time / this time (below 1: trel is faster than this);\n"
                "update: time per object / the same variant's time at n = 10000 (flat when it stays near 1).\n");
}

} // namespace fixbench

int main(int argc, char** argv)
{
    using namespace fixbench;
    trel::init();
    std::vector<long> sizes = {1'000'000};
    if (const char* large = std::getenv("TREL_BENCH_LARGE"); large && std::string(large) == "1")
        sizes.push_back(10'000'000);
    auto reg = [](const std::string& name, auto f, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), f, args...)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (long n : sizes) {
        reg(fmt::format("fix/bulk_load/trel/{}", n), bulk_trel, n);
        reg(fmt::format("fix/bulk_load/sort_and_write/{}", n), bulk_floor, n);
        reg(fmt::format("fix/bulk_load/sqlite_create_index/{}", n), bulk_sqlite, n);
    }
    for (long n : {10'000L, 100'000L, 1'000'000L}) {
        reg(fmt::format("fix/update/by_keys/{}", n), updates, n, false, true);
        reg(fmt::format("fix/update/by_keys_whole_tree_cached/{}", n), updates, n, true, true);
        if (n <= 100'000)
            reg(fmt::format("fix/update/by_walk/{}", n), updates, n, true, false);
    }
    reg("fix/range_scan/trel/1000000", scan_trel, 1'000'000L);
    reg("fix/range_scan/sorted_vector/1000000", scan_vector, 1'000'000L);
    reg("fix/range_scan/sqlite/1000000", scan_sqlite, 1'000'000L);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    for (auto& [n, db] : sqlite_dbs)
        sqlite3_close(db.second);
    return 0;
}
