// The whole system against PostgreSQL and SQLite: treld as a process serving
// a database over loopback TCP, clients of the client library in processes of
// their own, next to PostgreSQL in a cluster of its own over loopback TCP
// (fsync and synchronous_commit on, libpq with prepared statements) and
// SQLite doing the same work in this process (WAL, synchronous=FULL), all on
// the same disk, in one run.
//   - durable commits per second of one new object each, by 1 and by 16
//     clients (PostgreSQL: 1 and 16 connections; SQLite: 1 and 16 threads);
//   - point fetches per second of one of 1,000 objects by id, by one client;
//   - a select of all 10^5 objects of a class, read to the client page by
//     page (the baselines: every row of a table read into objects);
//   - once 10^6 more objects are stored: their select, durable commits into
//     the grown database, and the resident memory of the servers and of the
//     client that read the 10^6;
//   - the memory a server holds per stored object: a treld and a PostgreSQL
//     cluster of their own, each with a database of 10^6 objects (rows),
//     after the commits, after a restart, and after a restart and a read of
//     them all.
// Where PostgreSQL cannot be had it says why and the other columns go on.
// The figures, the ratios and the machine are printed and written as
// Markdown to docs/system-bench.md (or the file TREL_SYSTEM_BENCH_REPORT names).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "testing/temp_dir.h"
#include "treld/bench/loopback_round_trip.h"
#include "treld/bench/pg_baseline.h"
#include "treld/bench/process_memory.h"
#include "treld/bench/system_bench_classes.h"
#include "treld/tests/process_harness.h"
#include "treld/tests/started_treld.h"
#include "trel/rfx.h"

namespace systembench {

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double seconds_per_run = 2.0;
// Each figure is the median of this many runs: the disk and the processors
// may be shared with other work, and the disk's time to force a write drifts
// by a third from one minute to the next, which more turns spread more
// evenly over the systems.
constexpr int repetitions = 5;
constexpr int fetch_objects = 1000;
constexpr int select_objects = 100000;
constexpr int bulk_objects = 1000000;
const char* const root_password = "bench-secret";
const trel::database_name bench_db("bench");

std::string name_of(std::uint64_t n) { return fmt::format("item number {:08}", n); }

double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// The ids of the objects that fetches read, one a line, by the server's port.
std::string fetch_ids_path(int port)
{
    const char* tmp = std::getenv("TMPDIR");
    return fmt::format("{}/trel-system-bench-{}.ids", tmp && *tmp ? tmp : "/tmp", port);
}

void commit_one(trel::odb& db, std::mt19937_64&, std::uint64_t n)
{
    db.commit(trel::obj_ref(item::kmv_class, new item(name_of(n), std::int32_t(n % 100000))));
}

void fetch_one(trel::odb& db, std::mt19937_64& random, std::uint64_t)
{
    static const std::vector<trel::obj_id> ids = [&] {
        std::vector<trel::obj_id> read;
        std::ifstream in(fetch_ids_path(int(db.port())));
        std::string line;
        while (std::getline(in, line))
            read.emplace_back(line);
        if (read.empty())
            throw std::runtime_error("no ids to fetch");
        return read;
    }();
    trel::obj_ref target(&item::kmv_class, nullptr);
    const trel::obj_ref found = db.request(target, ids[random() % ids.size()]);
    if (!found.ptr())
        throw std::runtime_error("object not found");
}

// Every object of the class, read to the client page by page (the
// server's reply limit) into objects of the client; its cache is emptied
// after each select.
template <class T>
void select_all(trel::odb& db, int expected)
{
    std::vector<T*> batch;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<T*>>(), &batch);
    std::uint64_t n = db.query(target, fmt::format("select<{}>()", T::kmv_class.clsid().text()), trel::fetch_options());
    while (db.last_query_has_more()) {
        batch.clear();
        const std::uint64_t got = db.fetch(target, trel::fetch_options());
        if (got == 0)
            break;
        n += got;
    }
    if (n != std::uint64_t(expected))
        throw std::runtime_error(fmt::format("the select read {} objects", n));
    db.free_all();
}

void select_rows(trel::odb& db, std::mt19937_64&, std::uint64_t) { select_all<row>(db, select_objects); }
void select_bulk(trel::odb& db, std::mt19937_64&, std::uint64_t) { select_all<bulk_row>(db, bulk_objects); }

// treld serving a new server directory with the database "bench", stopped
// in order when it goes.
class served_treld : public treld_test::started_treld {
public:
    served_treld() : started_treld(TRELD_PROGRAM, root_password)
    {
        trel::odb root("127.0.0.1", port, trel::database_name::server, trel::user_id("root"),
                       trel::password(root_password));
        root.create_database(bench_db, trel::group_id("root"));
        root.free_all();
    }
    std::unique_ptr<trel::odb> login() const
    {
        return std::make_unique<trel::odb>("127.0.0.1", port, bench_db, trel::user_id("root"),
                                           trel::password(root_password));
    }
};

// ---- clients, each a process of its own ----

// What a client process does, named on its command line.
using operation = std::function<void(trel::odb&, std::mt19937_64&, std::uint64_t)>;
std::map<std::string, operation>& operations()
{
    static std::map<std::string, operation> m;
    return m;
}

// The client program: this benchmark started again with
//   --client <operation> <port> <number>
// It connects, says "ready", waits for the end of its standard input, then
// repeats the operation for seconds_per_run (at least once) and prints
// "<operations> <seconds> <peak resident bytes> <processor seconds of the
// working thread>". A program of its own, not
// a fork: the client library's state (object ids among it) belongs to one
// process.
int client_work(const std::string& op, int port, int number)
{
    try {
        auto db = std::make_unique<trel::odb>("127.0.0.1", port, bench_db, trel::user_id("root"),
                                              trel::password(root_password));
        std::mt19937_64 random(static_cast<std::uint64_t>(number) + 1);
        const operation& work = operations().at(op);
        // A select is read once before it is timed, as the baseline's is:
        // the first read of a fresh process maps its heap page by page.
        if (op.rfind("select", 0) == 0)
            work(*db, random, 0);
        std::printf("ready\n");
        std::fflush(stdout);
        char ignored[64];
        while (::read(0, ignored, sizeof ignored) > 0) {
        }
        std::uint64_t n = 0;
        const double cpu0 = thread_cpu_seconds();
        const auto t0 = clock_type::now();
        do
            work(*db, random, n++);
        while (since(t0) < seconds_per_run);
        const double seconds = since(t0);
        const double cpu = thread_cpu_seconds() - cpu0;
        std::printf("%llu %f %llu %f\n", static_cast<unsigned long long>(n), seconds,
                    static_cast<unsigned long long>(own_peak_resident_bytes()), cpu);
        db->free_all();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "client %d failed: %s %s\n", number, typeid(e).name(), e.what());
        return 1;
    }
}

int client_main(const std::string& op, int port, int number)
{
    int status = 1;
    std::thread([&] { status = client_work(op, port, number); }).join();
    return status;
}

struct client_figures {
    double per_second = 0;        // operations of all clients per second
    std::uint64_t peak_bytes = 0; // the greatest peak resident memory of a client
    double cpu_per_op = 0;        // processor seconds of the clients' working threads per operation
    double server_cpu_per_op = 0; // processor seconds of treld (all its threads) per operation
};

double served_cpu_seconds(const served_treld& served)
{
    const auto s = read_process_stat(served.server->pid());
    return s ? s->cpu_seconds : 0;
}

// Runs `clients` client processes of the operation that start together.
client_figures run_clients(const served_treld& served, int clients, const std::string& op)
{
    struct running {
        pid_t pid;
        int in;  // its standard input: closed to start it
        int out; // its standard output
    };
    std::vector<running> started;
    std::fflush(nullptr);
    for (int c = 0; c < clients; ++c) {
        const treld_test::piped_child p =
            treld_test::start_piped({"/proc/self/exe", "--client", op, std::to_string(served.port), std::to_string(c)});
        started.push_back({p.pid, p.to, p.from});
    }
    using treld_test::read_line;
    // Every client connected, then all start at once.
    for (const running& r : started)
        if (read_line(r.out) != "ready")
            std::fprintf(stderr, "a client did not connect\n");
    const double server0 = served_cpu_seconds(served);
    for (const running& r : started)
        ::close(r.in);
    std::uint64_t total = 0;
    double longest = 0;
    double cpu = 0;
    client_figures f;
    for (const running& r : started) {
        std::istringstream figures(read_line(r.out));
        std::uint64_t n = 0;
        double seconds = 0;
        std::uint64_t peak = 0;
        double used = 0;
        if (figures >> n >> seconds >> peak >> used) {
            total += n;
            longest = std::max(longest, seconds);
            f.peak_bytes = std::max(f.peak_bytes, peak);
            cpu += used;
        }
        ::close(r.out);
        ::waitpid(r.pid, nullptr, 0);
    }
    f.per_second = longest > 0 ? double(total) / longest : 0;
    f.cpu_per_op = total > 0 ? cpu / double(total) : 0;
    // The clients are gone: their connections' threads ended and count.
    f.server_cpu_per_op = total > 0 ? (served_cpu_seconds(served) - server0) / double(total) : 0;
    return f;
}

// ---- SQLite in this process ----

void sqlite_ok(int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + what + " " + sqlite3_errstr(rc));
}

class sqlite_db {
public:
    explicit sqlite_db(const std::string& path)
    {
        sqlite_ok(sqlite3_open(path.c_str(), &_db), "open");
        sqlite3_busy_timeout(_db, 60'000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
    }
    ~sqlite_db() { sqlite3_close(_db); }
    sqlite_db(const sqlite_db&) = delete;
    sqlite_db& operator=(const sqlite_db&) = delete;
    void exec(const char* sql) { sqlite_ok(sqlite3_exec(_db, sql, nullptr, nullptr, nullptr), sql); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite_ok(sqlite3_prepare_v2(_db, sql, -1, &st, nullptr), sql);
        return st;
    }
    sqlite3* get() const { return _db; }

private:
    sqlite3* _db = nullptr;
};

// One transaction of one new row, as durable as a trel commit.
void sqlite_insert(sqlite_db& db, sqlite3_stmt* insert, std::uint64_t n)
{
    db.exec("BEGIN IMMEDIATE");
    const std::string name = name_of(n);
    sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, int(n % 100000));
    sqlite_ok(sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
    db.exec("COMMIT");
}

double sqlite_commits(const std::string& path, int threads)
{
    std::atomic<std::uint64_t> total{0};
    std::vector<std::thread> ts;
    const auto t0 = clock_type::now();
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            sqlite_db db(path);
            sqlite3_stmt* insert = db.prepare("INSERT INTO items(name, price) VALUES(?, ?)");
            std::uint64_t n = 0;
            const auto start = clock_type::now();
            while (since(start) < seconds_per_run)
                sqlite_insert(db, insert, std::uint64_t(t) << 40 | n++);
            sqlite3_finalize(insert);
            total += n;
        });
    for (auto& t : ts)
        t.join();
    return double(total) / since(t0);
}

double sqlite_fetches(const std::string& path, std::int64_t first, int count)
{
    sqlite_db db(path);
    sqlite3_stmt* fetch = db.prepare("SELECT name, price FROM items WHERE id = ?");
    std::mt19937_64 random(1);
    std::uint64_t n = 0;
    std::uint64_t checksum = 0;
    const auto t0 = clock_type::now();
    while (since(t0) < seconds_per_run) {
        sqlite3_bind_int64(fetch, 1, first + std::int64_t(random() % std::uint64_t(count)));
        if (sqlite3_step(fetch) != SQLITE_ROW)
            throw std::runtime_error("sqlite: row not found");
        const auto found = std::make_unique<item>(reinterpret_cast<const char*>(sqlite3_column_text(fetch, 0)),
                                                  sqlite3_column_int(fetch, 1));
        checksum += found->name.size() + std::uint64_t(found->price);
        sqlite3_reset(fetch);
        ++n;
    }
    const double rate = double(n) / since(t0);
    sqlite3_finalize(fetch);
    benchmark::DoNotOptimize(checksum);
    return rate;
}

// Every row of the table read into objects, again and again (at least
// once): rows per second.
double sqlite_select(const std::string& path, const std::string& table, int expected)
{
    sqlite_db db(path);
    sqlite3_stmt* all = db.prepare(("SELECT id, name, price FROM " + table).c_str());
    std::uint64_t n = 0;
    const auto t0 = clock_type::now();
    do {
        std::vector<std::unique_ptr<row>> read;
        read.reserve(std::size_t(expected));
        while (sqlite3_step(all) == SQLITE_ROW)
            read.push_back(std::make_unique<row>(reinterpret_cast<const char*>(sqlite3_column_text(all, 1)),
                                                 sqlite3_column_int(all, 2)));
        sqlite3_reset(all);
        if (read.size() != std::size_t(expected))
            throw std::runtime_error("sqlite: rows missing");
        n += read.size();
    } while (since(t0) < seconds_per_run);
    const double rate = double(n) / since(t0);
    sqlite3_finalize(all);
    return rate;
}

// rows rows of "item number ..." into the table, in one transaction.
void sqlite_fill(sqlite_db& s, const char* table, int rows)
{
    s.exec(fmt::format("CREATE TABLE IF NOT EXISTS {}(id INTEGER PRIMARY KEY, name TEXT, price INTEGER)", table)
               .c_str());
    s.exec("BEGIN");
    sqlite3_stmt* insert = s.prepare(fmt::format("INSERT INTO {}(name, price) VALUES(?, ?)", table).c_str());
    for (int i = 0; i < rows; ++i) {
        const std::string name = name_of(std::uint64_t(i));
        sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i);
        sqlite_ok(sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    s.exec("COMMIT");
}

// ---- the run ----

// A row of the report: the figure of each system, NaN where it was not measured.
struct figures {
    std::string work;
    double trel = NAN;
    double pg = NAN;
    double sqlite = NAN;
};

enum class side { trel, pg, sqlite };

std::vector<figures> results;
// Bare loopback round trips per second, when measured.
double round_trips = NAN;

// PostgreSQL's point fetches per second, when measured.
double pg_fetches()
{
    for (const figures& f : results)
        if (f.work == "point fetches/s, 1 client")
            return f.pg;
    return NAN;
}
std::vector<figures> memory; // in MiB; SQLite's column stays empty
// Server memory per stored object, in bytes, and in all, in MiB, by the
// state of the server.
std::vector<figures> per_object;
std::vector<figures> per_object_total;
// Processor time of the client and of the server per operation, each run's,
// in microseconds.
std::map<std::string, std::map<side, std::vector<double>>> client_cpu;
std::map<std::string, std::map<side, std::vector<double>>> server_cpu;

// A run's rate; its client's and its server's processor seconds per
// operation are kept for the work.
double with_cpu(const std::string& work, side s, double rate, double client_seconds_per_op,
                double server_seconds_per_op)
{
    client_cpu[work][s].push_back(client_seconds_per_op * 1e6);
    server_cpu[work][s].push_back(server_seconds_per_op * 1e6);
    return rate;
}
std::unique_ptr<served_treld> served;
std::unique_ptr<trel::testkit::temp_dir> sqlite_dir;
std::unique_ptr<pg_cluster> pg;
std::string pg_missing; // why PostgreSQL was not measured
std::string pg_version;
std::int64_t sqlite_fetch_first = 0;
bool bulk_stored = false;

std::string sqlite_path() { return *sqlite_dir / "bench.sqlite"; }

figures& row_of(std::vector<figures>& table, const std::string& work)
{
    for (figures& f : table)
        if (f.work == work)
            return f;
    table.push_back({work});
    return table.back();
}

void set(std::vector<figures>& table, const std::string& work, side s, double value)
{
    figures& f = row_of(table, work);
    (s == side::trel ? f.trel : s == side::pg ? f.pg : f.sqlite) = value;
}

// The objects that fetches read (committed in one commit, the first of
// their class) and the 10^5 of the select, in commits of 10^4, in each
// system.
void prepare()
{
    served = std::make_unique<served_treld>();
    auto db = served->login();
    db->define(item::kmv_class);
    std::vector<trel::obj_ref> objects;
    for (int i = 0; i < fetch_objects; ++i)
        objects.emplace_back(item::kmv_class, new item(name_of(std::uint64_t(i)), i));
    db->commit(objects);
    // The ids go to the client processes in a file of the bench's directory.
    std::ofstream ids(fetch_ids_path(served->port));
    for (const trel::obj_ref& o : objects)
        ids << static_cast<std::string>(db->objectid(o)) << "\n";
    db->free_all();
    db->define(row::kmv_class);
    for (int from = 0; from < select_objects; from += 10000) {
        std::vector<trel::obj_ref> rows;
        for (int i = from; i < from + 10000; ++i)
            rows.emplace_back(row::kmv_class, new row(name_of(std::uint64_t(i)), i));
        db->commit(rows);
        db->free_all();
    }

    sqlite_dir = std::make_unique<trel::testkit::temp_dir>();
    sqlite_db s(sqlite_path());
    sqlite_fill(s, "items", fetch_objects);
    sqlite_fetch_first = 1;
    sqlite_fill(s, "rows", select_objects);

    try {
        pg = std::make_unique<pg_cluster>();
        pg->fill(fetch_objects, select_objects);
        pg_version = pg->version();
        std::printf("PostgreSQL %s serving on %s\n", pg_version.c_str(), pg->address().c_str());
    } catch (const std::exception& e) {
        pg.reset();
        pg_missing = e.what();
        std::printf("PostgreSQL is not measured: %s\n", e.what());
    }
}

// The 10^6 objects of a bulk_row each, in commits of 10^4.
void store_bulk_rows(trel::odb& db)
{
    db.define(bulk_row::kmv_class);
    for (int from = 0; from < bulk_objects; from += 10000) {
        std::vector<trel::obj_ref> rows;
        for (int i = from; i < from + 10000; ++i)
            rows.emplace_back(bulk_row::kmv_class, new bulk_row(name_of(std::uint64_t(i)), i));
        db.commit(rows);
        db.free_all();
    }
}

// The 10^6 objects of the second part, stored once before its first figure.
void store_bulk()
{
    if (bulk_stored)
        return;
    bulk_stored = true;
    const auto t0 = clock_type::now();
    store_bulk_rows(*served->login());
    std::printf("trel: 10^6 objects stored in %.1f s\n", since(t0));
    sqlite_db s(sqlite_path());
    sqlite_fill(s, "bulk_rows", bulk_objects);
    if (pg)
        pg->fill_bulk(bulk_objects);
}

// The states of a server whose memory per object is measured, in order.
const char* const per_object_states[] = {"after the 10^6 objects were committed",
                                         "after a restart (the database opened)",
                                         "after a restart and a read of all 10^6"};

constexpr double mib = 1024.0 * 1024.0;

// What a server holds in a state, read once it has had a moment to settle:
// beyond what it held before its first object, per object, and in all.
void record_state(side s, int state, const std::function<std::uint64_t()>& resident, std::uint64_t before)
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t now = resident();
    set(per_object, per_object_states[state], s, (double(now) - double(before)) / bulk_objects);
    set(per_object_total, per_object_states[state], s, double(now) / mib);
}

// A treld of its own with one database of 10^6 objects: its anonymous
// resident memory (what the process itself holds; the data file's pages
// are the kernel's cache) per object.
void measure_trel_per_object()
{
    served_treld own;
    const auto resident = [&own] { return anonymous_bytes(own.server->pid()); };
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t empty = resident();
    store_bulk_rows(*own.login());
    record_state(side::trel, 0, resident, empty);
    own.restart();
    {
        // A database is opened on its first use: a count opens it and reads
        // no object.
        auto db = own.login();
        if (db->count(bulk_row::kmv_class.clsid().text()) != std::uint64_t(bulk_objects))
            throw std::runtime_error("the restarted server does not count the 10^6 objects");
        db->free_all();
    }
    record_state(side::trel, 1, resident, empty);
    if (run_clients(own, 1, "select_bulk").per_second <= 0)
        throw std::runtime_error("the select of the 10^6 objects failed");
    record_state(side::trel, 2, resident, empty);
}

// A PostgreSQL cluster of its own with one table of 10^6 rows: its
// processes' proportional shares summed, per row.
void measure_pg_per_object()
{
    pg_cluster own;
    const auto resident = [&own] { return own.resident_bytes(); };
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t empty = resident();
    own.fill(0, 0);
    own.fill_bulk(bulk_objects);
    record_state(side::pg, 0, resident, empty);
    own.restart();
    record_state(side::pg, 1, resident, empty);
    own.select("bulk_rows", bulk_objects, 0);
    record_state(side::pg, 2, resident, empty);
}

double median(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// One run of one system's share of a row: its rate.
struct measure {
    side of;
    std::function<double()> run;
};

// One row of the report as one Google benchmark: the systems take turns,
// run by run, each run starting with another of them, so that a change in
// the disk's or the machine's speed during the run falls on all of them
// alike. Each system's figure is the median of its runs.
void add_row(const std::string& name, const std::string& work, bool bulk, int runs, std::vector<measure> measures)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& st) {
                                     if (bulk)
                                         store_bulk();
                                     std::vector<measure> taking;
                                     for (const measure& m : measures)
                                         if (m.of != side::pg || pg)
                                             taking.push_back(m);
                                     for (auto _ : st) {
                                         std::map<side, std::vector<double>> rates;
                                         for (int r = 0; r < runs; ++r)
                                             for (std::size_t k = 0; k < taking.size(); ++k) {
                                                 const measure& m = taking[(k + std::size_t(r)) % taking.size()];
                                                 rates[m.of].push_back(m.run());
                                             }
                                         for (const auto& [s, of_side] : rates)
                                             set(results, work, s, median(of_side));
                                         st.SetIterationTime(seconds_per_run * runs * double(taking.size()));
                                         const figures& f = row_of(results, work);
                                         st.counters["trel_per_s"] = f.trel;
                                         st.counters["sqlite_per_s"] = f.sqlite;
                                         if (pg) {
                                             st.counters["pg_per_s"] = f.pg;
                                             st.counters["trel/pg"] = f.trel / f.pg;
                                         }
                                         for (const auto& [kept, suffix] :
                                              {std::pair{&client_cpu, "_client_us"}, {&server_cpu, "_server_us"}})
                                             if (const auto it = kept->find(work); it != kept->end())
                                                 for (const auto& [s, per_run] : it->second)
                                                     st.counters[(s == side::trel ? "trel" : "pg") +
                                                                 std::string(suffix)] = median(per_run);
                                     }
                                     if (!pg)
                                         st.SetLabel("PostgreSQL is not measured: " + pg_missing);
                                 })
        ->Iterations(1)
        ->UseManualTime();
}

void register_all()
{
    // Rows of the report in this order, whatever a filter runs.
    for (int clients : {1, 16})
        row_of(results, fmt::format("durable commits/s, {} client{}", clients, clients > 1 ? "s" : ""));
    row_of(results, "point fetches/s, 1 client");
    row_of(results, "select of 10^5 objects, objects/s, 1 client");
    row_of(results, "select of 10^6 objects, objects/s, 1 client");
    for (int clients : {1, 16})
        row_of(results,
               fmt::format("durable commits/s, {} client{}, 10^6 objects stored", clients, clients > 1 ? "s" : ""));

    const auto commits = [](bool bulk) {
        for (int clients : {1, 16}) {
            const std::string work = fmt::format("durable commits/s, {} client{}{}", clients, clients > 1 ? "s" : "",
                                                 bulk ? ", 10^6 objects stored" : "");
            add_row(fmt::format("commit{}/clients:{}", bulk ? "/bulk" : "", clients), work, bulk, repetitions,
                    {{side::trel,
                      [=] {
                          const client_figures f = run_clients(*served, clients, "commit");
                          return with_cpu(work, side::trel, f.per_second, f.cpu_per_op, f.server_cpu_per_op);
                      }},
                     {side::pg,
                      [=] {
                          const double rate = pg->commits(clients, seconds_per_run);
                          return with_cpu(work, side::pg, rate, pg->client_cpu_per_op(), pg->server_cpu_per_op());
                      }},
                     {side::sqlite, [=] { return sqlite_commits(sqlite_path(), clients); }}});
        }
    };
    commits(false);

    const std::string fetches = "point fetches/s, 1 client";
    add_row("fetch/clients:1", fetches, false, repetitions,
            {{side::trel,
              [=] {
                  const client_figures f = run_clients(*served, 1, "fetch");
                  return with_cpu(fetches, side::trel, f.per_second, f.cpu_per_op, f.server_cpu_per_op);
              }},
             {side::pg,
              [=] {
                  const double rate = pg->fetches(fetch_objects, seconds_per_run);
                  return with_cpu(fetches, side::pg, rate, pg->client_cpu_per_op(), pg->server_cpu_per_op());
              }},
             {side::sqlite, [] { return sqlite_fetches(sqlite_path(), sqlite_fetch_first, fetch_objects); }}});
    // What any point fetch over loopback is bounded by.
    benchmark::RegisterBenchmark("loopback/round_trip", [](benchmark::State& st) {
        for (auto _ : st) {
            std::vector<double> rates;
            for (int r = 0; r < repetitions; ++r)
                rates.push_back(loopback_round_trips(seconds_per_run));
            round_trips = median(rates);
            st.SetIterationTime(seconds_per_run * repetitions);
            st.counters["per_s"] = round_trips;
        }
    })->Iterations(1)->UseManualTime();

    // A select's processor times are per object read.
    const std::string selects = "select of 10^5 objects, objects/s, 1 client";
    add_row("select/clients:1", selects, false, repetitions,
            {{side::trel,
              [=] {
                  const client_figures f = run_clients(*served, 1, "select");
                  return with_cpu(selects, side::trel, select_objects * f.per_second, f.cpu_per_op / select_objects,
                                  f.server_cpu_per_op / select_objects);
              }},
             {side::pg,
              [=] {
                  const double rate = pg->select("rows", select_objects, seconds_per_run);
                  return with_cpu(selects, side::pg, rate, pg->client_cpu_per_op(), pg->server_cpu_per_op());
              }},
             {side::sqlite, [] { return sqlite_select(sqlite_path(), "rows", select_objects); }}});

    // The second part, with the 10^6 objects stored.
    // One run each: a select of 10^6 takes a few seconds. The client's peak
    // memory is that of holding the 10^6 objects.
    const std::string bulk_selects = "select of 10^6 objects, objects/s, 1 client";
    add_row("select/bulk/clients:1", bulk_selects, true, 1,
            {{side::trel,
              [=] {
                  const client_figures f = run_clients(*served, 1, "select_bulk");
                  set(memory, "client after reading the 10^6 objects (peak)", side::trel,
                      double(f.peak_bytes) / mib);
                  return with_cpu(bulk_selects, side::trel, bulk_objects * f.per_second, f.cpu_per_op / bulk_objects,
                                  f.server_cpu_per_op / bulk_objects);
              }},
             {side::pg,
              [=] {
                  const double rate = pg->select("bulk_rows", bulk_objects, seconds_per_run);
                  set(memory, "client after reading the 10^6 objects (peak)", side::pg,
                      double(pg->select_peak_bytes()) / mib);
                  return with_cpu(bulk_selects, side::pg, rate, pg->client_cpu_per_op(), pg->server_cpu_per_op());
              }},
             {side::sqlite, [] { return sqlite_select(sqlite_path(), "bulk_rows", bulk_objects); }}});
    commits(true);

    for (const char* state : per_object_states) {
        row_of(per_object, state);
        row_of(per_object_total, state);
    }
    benchmark::RegisterBenchmark("memory/per_object", [](benchmark::State& st) {
        for (auto _ : st) {
            const auto t0 = clock_type::now();
            try {
                measure_trel_per_object();
                if (pg)
                    measure_pg_per_object();
            } catch (const std::exception& e) {
                st.SkipWithError(e.what());
            }
            st.SetIterationTime(since(t0));
            const figures& read = row_of(per_object, per_object_states[2]);
            st.counters["trel_bytes_per_object"] = read.trel;
            if (pg)
                st.counters["pg_bytes_per_object"] = read.pg;
        }
    })->Iterations(1)->UseManualTime();
}

std::string first_line_of(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

std::string figure(double v)
{
    if (std::isnan(v))
        return "—";
    // No "-0" for a figure that rounds to nothing.
    const double rounded = std::round(v);
    return fmt::format("{:.0f}", rounded == 0 ? 0.0 : rounded);
}
// Two decimals below 10: a select's times per object are fractions of a µs.
std::string fine_figure(double v) { return !std::isnan(v) && std::fabs(v) < 10 ? fmt::format("{:.2f}", v) : figure(v); }
std::string ratio(double a, double b) { return std::isnan(a) || std::isnan(b) || b <= 0 ? "—" : fmt::format("{:.2f}", a / b); }

std::string report()
{
    utsname u{};
    ::uname(&u);
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &tm);
    std::string out;
    out += "# System benchmark: treld over loopback next to PostgreSQL and SQLite\n\n";
    out += "Written by `make bench` (program `treld_system_bench`, "
           "treld/bench/system_bench.cpp); the last run's figures.\n\n";
    out += "treld (release build) serves a database over loopback TCP; each client is a process of its own with "
           "its own connection through the client library. PostgreSQL runs in a cluster the benchmark makes in a "
           "temporary directory (initdb, a password login on loopback, fsync and synchronous_commit on), served over "
           "loopback TCP and driven through libpq with prepared statements, a connection per client, one row per "
           "object (id, name, price). SQLite runs the same work in the benchmark's process (WAL, "
           "synchronous=FULL, a connection per thread). All keep their files on the same disk. A commit is one "
           "new object or row of about a hundred bytes, durable when reported done; a point fetch reads one of "
           "1,000 objects by id into an object; a select reads all 10^5 (or 10^6) objects of a class to the "
           "client, page by page at the server's reply limit, into objects of the client (the baselines: every "
           "row of a table into objects). A select's figure is objects read per second; the trel and PostgreSQL "
           "clients of a select each run in a process of their own and read once before they are timed. The last "
           "rows run once "
           "10^6 more objects are stored. SQLite answers in the calling process: its fetches and selects cross "
           "no socket.\n\n";
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    out += fmt::format("Run: {}; {} cores ({}); {} {}; load average at the end {}; the systems take turns, "
                       "run by run; each figure the median of {} runs of {} s (the selects of 10^6 objects: one run "
                       "of at least {} s).\n\n",
                       date, std::thread::hardware_concurrency(), first_line_of("/proc/cpuinfo", "model name"),
                       u.sysname, u.release, load.substr(0, load.find(' ')), repetitions, seconds_per_run,
                       seconds_per_run);
    if (pg_missing.empty())
        out += fmt::format("PostgreSQL {}.\n\n", pg_version);
    else
        out += fmt::format("PostgreSQL was not measured: {}\n\n", pg_missing);
    out += "| work | trel | PostgreSQL | SQLite | trel / PostgreSQL | trel / SQLite |\n"
           "|---|---:|---:|---:|---:|---:|\n";
    for (const figures& f : results)
        out += fmt::format("| {} | {} | {} | {} | {} | {} |\n", f.work, figure(f.trel), figure(f.pg),
                           figure(f.sqlite), ratio(f.trel, f.pg), ratio(f.trel, f.sqlite));
    if (!std::isnan(round_trips))
        out += fmt::format("\nA bare round trip over loopback TCP (64 bytes out, 200 back, a blocking thread on each "
                           "side, no work): {} per second. No point fetch that crosses the socket can be faster; "
                           "1.5 times PostgreSQL's point fetches would be {}.\n",
                           figure(round_trips), figure(1.5 * pg_fetches()));
    // One table per side of the socket: the median of the runs, in µs.
    const auto cpu_table = [&](const std::map<std::string, std::map<side, std::vector<double>>>& kept) {
        for (const figures& f : results)
            if (const auto it = kept.find(f.work); it != kept.end()) {
                const auto of = [&](side s) {
                    const auto runs = it->second.find(s);
                    return runs == it->second.end() ? NAN : median(runs->second);
                };
                out += fmt::format("| {} | {} | {} |\n", f.work, fine_figure(of(side::trel)), fine_figure(of(side::pg)));
            }
    };
    out += "\nProcessor time of the client per operation, µs (its working thread, user and system; the median "
           "of the runs; a select's per object read): what a client library adds to each round trip.\n\n"
           "| work | trel | PostgreSQL (libpq) |\n|---|---:|---:|\n";
    cpu_table(client_cpu);
    out += "\nProcessor time of the server per operation, µs (treld: all its threads; PostgreSQL: all its "
           "processes; user and system as the kernel counts them in clock ticks; the median of the runs; a "
           "select's per object read, PostgreSQL's with its untimed first read).\n\n"
           "| work | trel | PostgreSQL |\n|---|---:|---:|\n";
    cpu_table(server_cpu);
    out += "\nResident memory at the end, MiB (servers: treld's resident set; PostgreSQL's processes, their "
           "proportional shares summed; clients: the peak of the process that read the 10^6 objects):\n\n"
           "| memory | trel | PostgreSQL |\n|---|---:|---:|\n";
    for (const figures& f : memory)
        out += fmt::format("| {} | {} | {} |\n", f.work, figure(f.trel), figure(f.pg));
    out += "\nServer memory per stored object, bytes: a server of its own (PostgreSQL: a cluster of "
           "its own) with one database of 10^6 objects of about a hundred bytes (a table of as many "
           "rows), committed in commits of 10^4 (PostgreSQL: one insert); its resident memory less "
           "what it held before the first object, divided by the objects, and its resident memory in "
           "all (treld: its anonymous resident memory, without the data file's pages in the kernel's "
           "cache; PostgreSQL: its processes' proportional shares summed). "
           "The restarted database is opened by a count of the objects; the read is one select of "
           "them all by one client. PostgreSQL holds nothing per row in memory: it reads its rows "
           "through shared buffers of a fixed size, counted as far as its living processes have "
           "touched them (the backend that wrote or read the rows has ended).\n\n"
           "| server | trel, bytes per object | PostgreSQL, bytes per row | trel, MiB in all | "
           "PostgreSQL, MiB in all |\n|---|---:|---:|---:|---:|\n";
    for (const figures& f : per_object) {
        const figures& total = row_of(per_object_total, f.work);
        out += fmt::format("| {} | {} | {} | {} | {} |\n", f.work, figure(f.trel), figure(f.pg), figure(total.trel),
                           figure(total.pg));
    }
    return out;
}

} // namespace
} // namespace systembench

int main(int argc, char** argv)
{
    using namespace systembench;
    trel::init();
    operations() = {
        {"commit", commit_one}, {"fetch", fetch_one}, {"select", select_rows}, {"select_bulk", select_bulk}};
    if (argc == 5 && std::string(argv[1]) == "--client")
        return client_main(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 5 && std::string(argv[1]) == "--pg-select")
        return pg_select_client(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        prepare();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "system benchmark: %s\n", e.what());
        return 1;
    }
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(fetch_ids_path(served->port).c_str());
    // Memory at the end of the run, before the servers stop.
    set(memory, "server at the end", side::trel, double(resident_bytes(served->server->pid())) / mib);
    if (pg)
        set(memory, "server at the end", side::pg, double(pg->resident_bytes()) / mib);
    std::rotate(memory.begin(), memory.end() - 1, memory.end());
    served.reset();
    pg.reset();
    sqlite_dir.reset();

    const std::string text = report();
    std::printf("\n%s", text.c_str());
    // A run of some of the figures (a benchmark filter) keeps the last full
    // report; a run without PostgreSQL writes its columns empty.
    for (const figures& f : results)
        if (std::isnan(f.trel) || std::isnan(f.sqlite) || (pg_missing.empty() && std::isnan(f.pg))) {
            std::printf("not every figure was measured: the report file is left as it was\n");
            return 0;
        }
    for (const figures& f : per_object)
        if (std::isnan(f.trel) || (pg_missing.empty() && std::isnan(f.pg))) {
            std::printf("not every figure was measured: the report file is left as it was\n");
            return 0;
        }
    const char* to = std::getenv("TREL_SYSTEM_BENCH_REPORT");
    const std::string path = to && *to ? to : std::string(TREL_SOURCE_DIR) + "/docs/system-bench.md";
    // What follows the marker line is written by hand (profiles of the
    // client's cost per object): kept from run to run.
    const std::string marker = "<!-- kept by the benchmark: the text below is not rewritten -->";
    std::string kept;
    {
        std::ifstream old(path);
        const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (const std::size_t at = before.find(marker); at != std::string::npos)
            kept = "\n" + before.substr(at);
    }
    std::ofstream(path, std::ios::trunc) << text << kept;
    std::printf("written to %s\n", path.c_str());
    return 0;
}
