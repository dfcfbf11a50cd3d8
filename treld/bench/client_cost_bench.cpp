// What the client library costs per round trip: durable commits of one new
// object and point fetches of one of 1,000 objects by id, through `odb`
// against a treld of its own over loopback, and the same work through libpq
// against a PostgreSQL cluster of its own (one row per transaction, one row by
// its primary key into an object), in the same run. Google Benchmark's CPU
// column is the processor time of the benchmark's thread: the client's own,
// user and system. The last row gives the ratios trel / libpq; above 1.0 the
// client library spends more per round trip than libpq does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <fmt/format.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "treld/bench/pg_baseline.h"
#include "treld/bench/process_memory.h"
#include "treld/bench/system_bench_classes.h"
#include "treld/tests/started_treld.h"
#include "trel/rfx.h"

namespace {

using systembench::item;

constexpr int fetch_objects = 1000;
const char* const root_password = "bench-secret";
const trel::database_name bench_db("bench");

std::string name_of(std::uint64_t n) { return fmt::format("item number {:08}", n); }

// The treld and its database, made once; the objects that fetches read are
// stored on the first fetch, so that a profile of commits alone does not
// hold their commit.
struct trel_side {
    treld_test::started_treld server{TRELD_PROGRAM, root_password};

    trel_side()
    {
        trel::odb root("127.0.0.1", server.port, trel::database_name::server, trel::user_id("root"),
                       trel::password(root_password));
        root.create_database(bench_db, trel::group_id("root"));
        root.free_all();
    }
    const std::vector<trel::obj_id>& fetch_ids()
    {
        if (_ids.empty()) {
            auto db = login();
            db->define(item::kmv_class);
            std::vector<trel::obj_ref> objects;
            for (int i = 0; i < fetch_objects; ++i)
                objects.emplace_back(item::kmv_class, new item(name_of(std::uint64_t(i)), i));
            db->commit(objects);
            for (const trel::obj_ref& o : objects)
                _ids.push_back(db->objectid(o));
            db->free_all();
        }
        return _ids;
    }
    std::unique_ptr<trel::odb> login() const
    {
        return std::make_unique<trel::odb>("127.0.0.1", server.port, bench_db, trel::user_id("root"),
                                           trel::password(root_password));
    }

private:
    std::vector<trel::obj_id> _ids;
};

trel_side& trel_server()
{
    static trel_side side;
    return side;
}

// PostgreSQL when this machine has it; null (and said once) when not.
systembench::pg_cluster* pg_server()
{
    static std::unique_ptr<systembench::pg_cluster> cluster = [] {
        try {
            auto c = std::make_unique<systembench::pg_cluster>();
            c->fill(fetch_objects, 0);
            return c;
        } catch (const systembench::pg_unavailable& e) {
            std::fprintf(stderr, "PostgreSQL unavailable, its baseline is skipped: %s\n", e.what());
            return std::unique_ptr<systembench::pg_cluster>();
        }
    }();
    return cluster.get();
}

// Client processor seconds per operation of each benchmark's last run, by name.
std::map<std::string, double>& cpu_per_op()
{
    static std::map<std::string, double> m;
    return m;
}

// The calling thread's processor time so far, user and system apart.
struct thread_times {
    double user = 0;
    double system = 0;
    static thread_times now()
    {
        rusage u{};
        ::getrusage(RUSAGE_THREAD, &u);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        return {seconds(u.ru_utime), seconds(u.ru_stime)};
    }
};

void note(benchmark::State& state, const std::string& name, double cpu0, const thread_times& t0)
{
    const double ops = double(state.iterations());
    const double per_op = (systembench::thread_cpu_seconds() - cpu0) / ops;
    const thread_times t1 = thread_times::now();
    cpu_per_op()[name] = per_op;
    state.counters["client_us"] = per_op * 1e6;
    state.counters["user_us"] = (t1.user - t0.user) / ops * 1e6;
    state.counters["sys_us"] = (t1.system - t0.system) / ops * 1e6;
}

void BM_trel_commit(benchmark::State& state)
{
    auto db = trel_server().login();
    std::uint64_t n = 0;
    // The first commit of a connection also tells the server the class, as
    // libpq's statement is prepared before its loop: neither is counted.
    db->commit(trel::obj_ref(item::kmv_class, new item(name_of(n), std::int32_t(n))));
    ++n;
    const thread_times t0 = thread_times::now();
    const double cpu0 = systembench::thread_cpu_seconds();
    for (auto _ : state) {
        db->commit(trel::obj_ref(item::kmv_class, new item(name_of(n), std::int32_t(n % 100000))));
        ++n;
    }
    note(state, "commit/trel", cpu0, t0);
    db->free_all();
}

// A connection to the cluster with one statement prepared; null, and the
// benchmark skipped, without PostgreSQL.
std::unique_ptr<systembench::pg_connection> pg_prepared(benchmark::State& state, const char* name,
                                                        const std::string& sql)
{
    systembench::pg_cluster* pg = pg_server();
    if (!pg) {
        state.SkipWithError("PostgreSQL unavailable");
        return nullptr;
    }
    auto c = std::make_unique<systembench::pg_connection>(pg->conninfo());
    c->prepare(name, sql);
    return c;
}

void BM_libpq_commit(benchmark::State& state)
{
    const auto connection = pg_prepared(state, "insert", "INSERT INTO items(name, price) VALUES($1, $2)");
    if (!connection)
        return;
    systembench::pg_connection& c = *connection;
    std::uint64_t n = 0;
    const thread_times t0 = thread_times::now();
    const double cpu0 = systembench::thread_cpu_seconds();
    for (auto _ : state) {
        const std::string name = name_of(n);
        const std::string price = std::to_string(n++ % 100000);
        PQclear(c.run("insert", {name.c_str(), price.c_str()}));
    }
    note(state, "commit/libpq", cpu0, t0);
}

void BM_trel_fetch(benchmark::State& state)
{
    const std::vector<trel::obj_id>& ids = trel_server().fetch_ids();
    auto db = trel_server().login();
    std::mt19937_64 random(1);
    std::uint64_t checksum = 0;
    // The first fetch of a connection also learns the class's serializer.
    {
        trel::obj_ref target(&item::kmv_class, nullptr);
        checksum += db->request(target, ids.front()).ptr() ? 1 : 0;
    }
    const thread_times t0 = thread_times::now();
    const double cpu0 = systembench::thread_cpu_seconds();
    for (auto _ : state) {
        trel::obj_ref target(&item::kmv_class, nullptr);
        const trel::obj_ref found = db->request(target, ids[random() % ids.size()]);
        const auto* object = static_cast<const item*>(found.ptr());
        if (!object) {
            state.SkipWithError("object not found");
            break;
        }
        checksum += object->name.size();
    }
    note(state, "fetch/trel", cpu0, t0);
    benchmark::DoNotOptimize(checksum);
    db->free_all();
}

void BM_libpq_fetch(benchmark::State& state)
{
    const auto connection = pg_prepared(state, "get", "SELECT name, price FROM items WHERE id = $1");
    if (!connection)
        return;
    systembench::pg_connection& c = *connection;
    std::mt19937_64 random(1);
    std::uint64_t checksum = 0;
    const thread_times t0 = thread_times::now();
    const double cpu0 = systembench::thread_cpu_seconds();
    for (auto _ : state) {
        const std::string id = std::to_string(1 + random() % std::uint64_t(fetch_objects));
        PGresult* r = c.run("get", {id.c_str()});
        if (PQntuples(r) != 1) {
            PQclear(r);
            state.SkipWithError("row not found");
            break;
        }
        const auto found = std::make_unique<item>(PQgetvalue(r, 0, 0), std::atoi(PQgetvalue(r, 0, 1)));
        checksum += found->name.size();
        PQclear(r);
    }
    note(state, "fetch/libpq", cpu0, t0);
    benchmark::DoNotOptimize(checksum);
}

// The ratios of the client's processor time per operation, trel / libpq,
// of the runs before it (above 1.0: the client library costs more).
void BM_ratio_trel_to_libpq(benchmark::State& state)
{
    for (auto _ : state) {
    }
    const auto& m = cpu_per_op();
    for (const char* op : {"commit", "fetch"}) {
        const auto t = m.find(std::string(op) + "/trel");
        const auto p = m.find(std::string(op) + "/libpq");
        if (t != m.end() && p != m.end() && p->second > 0)
            state.counters[op] = t->second / p->second;
    }
    if (state.counters.empty())
        state.SetLabel("no pair of trel and libpq ran");
}

// Each pair runs trel first, then libpq, for a fixed time each; the ratios
// last.
BENCHMARK(BM_trel_commit)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_libpq_commit)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_trel_fetch)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_libpq_fetch)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ratio_trel_to_libpq)->Iterations(1);

} // namespace
