// Whether treld gives memory back once sessions go. First, a server with a class of
// 2 * 10^5 objects, 32 sessions each selecting all of them with a reply
// limit of one and fetching nothing (each keeps its selection for its
// client), then all of them disconnected. The server's resident memory
// (VmRSS and its anonymous part) is read before the sessions (after one
// selection that read the objects once), while they hold their selections
// and after they went; the baseline is the memory before, and the ratios to
// it are printed. Then 10^4 logins closed at once, before and after their
// sessions expired.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_ref.h"
#include "treld/bench/process_memory.h"
#include "treld/bench/system_bench_classes.h"
#include "treld/tests/started_treld.h"
#include "trel/rfx.h"

namespace sessionmemory {

namespace {

constexpr int objects = 200000;
constexpr int sessions = 32;
const char* const root_password = "bench-secret";
const trel::database_name bench_db("bench");
constexpr double mib = 1024.0 * 1024.0;

struct odb_freeing {
    void operator()(trel::odb* db) const
    {
        db->free_all();
        delete db;
    }
};
using client = std::unique_ptr<trel::odb, odb_freeing>;

client login(int port)
{
    return client(new trel::odb("127.0.0.1", port, bench_db, trel::user_id("root"), trel::password(root_password)));
}

struct memory {
    double resident;  // VmRSS, MiB
    double anonymous; // RssAnon, MiB
};

// Read once the server has had a moment to settle.
memory read_memory(int pid)
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return {double(systembench::resident_bytes(pid)) / mib, double(systembench::anonymous_bytes(pid)) / mib};
}

void sessions_come_and_go(benchmark::State& st)
{
    treld_test::started_treld served(TRELD_PROGRAM, root_password);
    const int pid = served.server->pid();
    {
        trel::odb root("127.0.0.1", served.port, trel::database_name::server, trel::user_id("root"),
                       trel::password(root_password));
        root.create_database(bench_db, trel::group_id("root"));
        root.free_all();
    }
    {
        auto db = login(served.port);
        db->define(systembench::row::kmv_class);
        for (int from = 0; from < objects; from += 10000) {
            std::vector<trel::obj_ref> rows;
            for (int i = from; i < from + 10000; ++i)
                rows.emplace_back(systembench::row::kmv_class,
                                  new systembench::row(fmt::format("item number {:08}", i), i));
            db->commit(rows);
            db->free_all();
        }
        // The database and its index are open before the baseline.
        if (db->count(systembench::row::kmv_class.clsid().text()) != std::uint64_t(objects))
            throw std::runtime_error("the server does not count the objects");
    }
    const std::string query = fmt::format("select<{}>()", systembench::row::kmv_class.clsid().text());
    // One selection first: what the database keeps of the objects it read
    // (their versions, the index blocks) stays for every later session and
    // belongs in the baseline.
    {
        std::vector<systembench::row*> batch;
        auto db = login(served.port);
        const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<systembench::row*>>(), &batch);
        db->query(target, query, trel::fetch_options(1));
    }
    memory before{}, during{}, after{};
    for (auto _ : st) {
        before = read_memory(pid);
        {
            std::vector<client> held;
            std::vector<std::vector<systembench::row*>> batches(sessions);
            for (int i = 0; i < sessions; ++i) {
                held.push_back(login(served.port));
                const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<systembench::row*>>(),
                                           &batches[std::size_t(i)]);
                held.back()->query(target, query, trel::fetch_options(1));
                if (!held.back()->last_query_has_more())
                    throw std::runtime_error("a selection holds nothing for its client");
            }
            during = read_memory(pid);
        }
        after = read_memory(pid);
    }
    st.counters["before_MiB"] = before.resident;
    st.counters["during_MiB"] = during.resident;
    st.counters["after_MiB"] = after.resident;
    st.counters["anon_before_MiB"] = before.anonymous;
    st.counters["anon_during_MiB"] = during.anonymous;
    st.counters["anon_after_MiB"] = after.anonymous;
    const double held = during.anonymous - before.anonymous;
    const double returned = held > 0 ? (during.anonymous - after.anonymous) / held : 0;
    std::printf("treld resident MiB (anonymous): before %.1f (%.1f), %d sessions holding %d ids each %.1f (%.1f), "
                "after they went %.1f (%.1f)\n",
                before.resident, before.anonymous, sessions, objects, during.resident, during.anonymous,
                after.resident, after.anonymous);
    std::printf("ratio to before (anonymous): during %.2f, after %.2f; held per session %.2f MiB, given back %.0f %%\n",
                during.anonymous / before.anonymous, after.anonymous / before.anonymous, held / sessions,
                100 * returned);
}

// Ten thousand logins, each closed at once: the sessions they leave can be
// taken up for the detached time, then expire and go with the next
// connection. Memory is read before, right after the logins, and after the
// detached time and one more connection.
void logins_come_and_go(benchmark::State& st)
{
    constexpr int logins = 10000;
    treld_test::started_treld served(TRELD_PROGRAM, root_password);
    const int pid = served.server->pid();
    const auto one_login = [&] {
        trel::odb db("127.0.0.1", served.port, trel::database_name::server, trel::user_id("root"),
                     trel::password(root_password));
        db.free_all();
    };
    // What the first logins make once (serializers, the catalogue's
    // reading, thread stacks) belongs in the baseline.
    for (int i = 0; i < 100; ++i)
        one_login();
    memory before{}, after_logins{}, after_expiry{};
    for (auto _ : st) {
        before = read_memory(pid);
        for (int i = 0; i < logins; ++i)
            one_login();
        after_logins = read_memory(pid);
        std::this_thread::sleep_for(std::chrono::seconds(62));
        one_login();
        after_expiry = read_memory(pid);
    }
    st.counters["anon_before_MiB"] = before.anonymous;
    st.counters["anon_after_logins_MiB"] = after_logins.anonymous;
    st.counters["anon_after_expiry_MiB"] = after_expiry.anonymous;
    std::printf("treld resident MiB (anonymous): before %.1f (%.1f), after %d logins closed %.1f (%.1f), after "
                "their sessions expired %.1f (%.1f)\n",
                before.resident, before.anonymous, logins, after_logins.resident, after_logins.anonymous,
                after_expiry.resident, after_expiry.anonymous);
}

} // namespace

} // namespace sessionmemory

BENCHMARK(sessionmemory::sessions_come_and_go)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(sessionmemory::logins_come_and_go)->Iterations(1)->Unit(benchmark::kSecond);
