// Many clients against one treld, from outside as an operator runs it.
//
//   trel_soak [--clients N] [--seconds S] [--pause-ms P] [--rss-slack-mb M]
//     The soak: N client processes for S seconds, each mixing commits of new
//     graphs of 1-3 linked items, read-increment-commit on shared counters
//     with retry, fetches (also of erased ids), selects and counts through
//     a field index made before any data, erases by query, reconnects.
//     Checks: no lost or doubled increment, every acknowledged item readable
//     and equal, every query equal to the client's own brute-force filter,
//     no unexpected failure, no error line in the server's log, and treld's
//     anonymous memory, descriptors and threads back near their start once
//     the clients left; then a restart that changes nothing. Prints ops/s
//     and p50/p99 latency by kind.
//   trel_soak crash [--runs R] [--clients N]
//     The system form of the crash test: N clients commit graphs and race on
//     a counter while treld is killed with SIGKILL at a random moment;
//     restarted, it must hold every acknowledged commit, each commit in
//     flight whole or not at all, a counter that never went back, no error
//     line in its log and no unwritten run in its transaction indices.
//     Repeated R times.
//   trel_soak index-crash [--rounds R] [--objects N] [--seed S]
//     The crash test of what a database derives (index_crash.h): treld
//     killed during erases by query, rebuilds of all indices, changes of
//     field indices and of databases, and during the restart's catch-up.
// The treld program is the one built beside this one (--treld PATH for
// another). The last line is "N passed, M failed" over the checks made.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "client/odb.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_ref.h"
#include "server/types/index_desc.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"
#include "treld/soak/index_crash.h"
#include "treld/soak/latency_histogram.h"
#include "treld/soak/served_treld.h"
#include "treld/soak/soak_classes.h"
#include "treld/soak/soak_client.h"
#include "treld/soak/verdicts.h"

namespace soak {
namespace {

using clock_type = std::chrono::steady_clock;

struct options {
    std::string mode = "soak";
    std::string treld = TRELD_PROGRAM;
    int clients = 64;
    double seconds = 600;
    int pause_ms = 0;
    int runs = 10;
    std::uint64_t rss_slack_mb = 64;
};

struct item_fact {
    std::int32_t batch = 0;
    std::int32_t value = 0;
};

// What the clients of one run said, put together.
struct run_report {
    std::map<std::string, latency_histogram> ops;
    std::map<std::size_t, std::uint64_t> increments;
    std::map<std::size_t, std::uint64_t> increments_in_flight;
    std::map<trel::obj_id, item_fact> live;
    std::map<trel::obj_id, item_fact> in_flight;
    std::vector<std::string> errors;
    std::vector<std::string> mismatches;
    std::uint64_t retries = 0;
    int unfinished = 0; // clients that ended without their report
};

using treld_test::read_line;

void take_line(const std::string& line, run_report& r)
{
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ')
        rest.erase(0, 1);
    std::istringstream words(rest);
    if (tag == "ops") {
        std::string kind;
        words >> kind;
        std::string h;
        std::getline(words, h);
        r.ops[kind].merge(latency_histogram::parse(h));
    } else if (tag == "inc" || tag == "incflight") {
        std::size_t k = 0;
        std::uint64_t n = 0;
        words >> k >> n;
        (tag == "inc" ? r.increments : r.increments_in_flight)[k] += n;
    } else if (tag == "live" || tag == "flight") {
        std::string id;
        item_fact f;
        words >> id >> f.batch >> f.value;
        (tag == "live" ? r.live : r.in_flight)[trel::obj_id(id)] = f;
    } else if (tag == "error") {
        r.errors.push_back(rest);
    } else if (tag == "mismatch") {
        r.mismatches.push_back(rest);
    } else if (tag == "retries") {
        std::uint64_t n = 0;
        words >> n;
        r.retries += n;
    }
}

// The client processes of one run: this program again with --client, each
// connected before any starts.
class client_processes {
public:
    client_processes(const options& o, const served_treld& server, bool crash,
                     const std::vector<trel::obj_id>& counters)
    {
        std::fflush(nullptr);
        for (int c = 1; c <= o.clients; ++c) {
            std::vector<std::string> args{"/proc/self/exe", "--client", crash ? "crash" : "soak",
                                          std::to_string(server.port()), std::to_string(c),
                                          fmt::format("{}", o.seconds), std::to_string(o.pause_ms)};
            for (const trel::obj_id& id : counters)
                args.push_back(static_cast<std::string>(id));
            const treld_test::piped_child p = treld_test::start_piped(args);
            _started.push_back({p.pid, p.to, p.from});
        }
        for (const running& r : _started)
            if (read_line(r.out) != "ready")
                ++_not_ready;
    }
    ~client_processes()
    {
        for (running& r : _started) {
            if (r.pid > 0) {
                ::kill(r.pid, SIGKILL);
                ::waitpid(r.pid, nullptr, 0);
            }
            if (r.in >= 0)
                ::close(r.in);
            ::close(r.out);
        }
    }
    int not_ready() const { return _not_ready; }
    // Every client starts at once.
    void go()
    {
        for (running& r : _started) {
            ::close(r.in);
            r.in = -1;
        }
    }
    // Reads every client's report to its end and reaps it.
    run_report collect()
    {
        run_report report;
        for (running& r : _started) {
            bool ended = false;
            for (std::string line = read_line(r.out); !line.empty(); line = read_line(r.out)) {
                if (line == "end") {
                    ended = true;
                    break;
                }
                take_line(line, report);
            }
            if (!ended)
                ++report.unfinished;
            ::waitpid(r.pid, nullptr, 0);
            r.pid = -1;
        }
        return report;
    }

private:
    struct running {
        pid_t pid;
        int in;
        int out;
    };
    std::vector<running> _started;
    int _not_ready = 0;
};

// The database of the run with its classes, its field indices (made before
// any item exists, as an application that defines first and loads later
// does) and its counters; the counters' ids.
std::vector<trel::obj_id> set_up(served_treld& server)
{
    server.login(trel::database_name::server)->create_database(trel::database_name(database), trel::group_id("root"));
    auto db = server.login(trel::database_name(database));
    db->define(counter::kmv_class);
    db->define(item::kmv_class);
    for (const char* field : {"owner", "batch"})
        db->create_index(trel::cls_id("soak::item"), trel::field_name(field), trel::index_type::btree,
                         trel::option_set());
    std::vector<trel::obj_id> ids;
    for (int k = 0; k < counters; ++k) {
        auto* c = new counter();
        const trel::obj_ref r(counter::kmv_class, c);
        db->commit(r, trel::object_name(fmt::format("counter-{}", k)));
        ids.push_back(db->objectid(r));
    }
    db->free_all();
    return ids;
}

std::vector<std::int64_t> counter_values(served_treld& server, const std::vector<trel::obj_id>& ids)
{
    auto db = server.login(trel::database_name(database));
    std::vector<std::int64_t> values;
    for (const trel::obj_id& id : ids) {
        trel::obj_ref target(&counter::kmv_class, nullptr);
        const trel::obj_ref found = db->request(target, id);
        values.push_back(found.ptr() ? static_cast<counter*>(found.ptr())->value : -1);
    }
    db->free_all();
    return values;
}

// Every item stored now, read page by page through one select.
std::map<trel::obj_id, item_fact> stored_items(served_treld& server)
{
    std::map<trel::obj_id, item_fact> found;
    auto db = server.login(trel::database_name(database));
    std::vector<item*> page;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<item*>>(), &page);
    const auto take = [&] {
        for (item* it : page)
            if (it)
                found[db->objectid(trel::obj_ref(item::kmv_class, it))] = {it->batch, it->value};
        page.clear();
        db->free_all();
    };
    db->query(target, "select<soak::item>()", trel::fetch_options(1000));
    take();
    while (db->last_query_has_more()) {
        if (db->fetch(target, trel::fetch_options(1000)) == 0)
            break;
        take();
    }
    return found;
}

// The items of expected that are missing from stored or differ.
std::vector<std::string> differing(const std::map<trel::obj_id, item_fact>& stored,
                                   const std::map<trel::obj_id, item_fact>& expected)
{
    std::vector<std::string> out;
    for (const auto& [id, f] : expected) {
        const auto it = stored.find(id);
        if (it == stored.end())
            out.push_back(static_cast<std::string>(id) + " missing");
        else if (it->second.batch != f.batch || it->second.value != f.value)
            out.push_back(static_cast<std::string>(id) + " differs");
    }
    return out;
}

std::vector<std::string> first_of(std::vector<std::string> lines, std::size_t n = 10)
{
    if (lines.size() > n)
        lines.resize(n);
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += "\n  " + l;
    return s;
}

void print_latencies(const run_report& r, double seconds)
{
    std::uint64_t total = 0;
    std::printf("%-14s %10s %10s %10s %10s\n", "operation", "count", "ops/s", "p50 ms", "p99 ms");
    for (const auto& [kind, h] : r.ops) {
        total += h.count();
        std::printf("%-14s %10llu %10.1f %10.2f %10.2f\n", kind.c_str(), static_cast<unsigned long long>(h.count()),
                    double(h.count()) / seconds, h.percentile(0.5) * 1e3, h.percentile(0.99) * 1e3);
    }
    std::printf("%-14s %10llu %10.1f   (%llu retries of stale increments)\n", "all",
                static_cast<unsigned long long>(total), double(total) / seconds,
                static_cast<unsigned long long>(r.retries));
}

// The figures after the clients left: connections close, their threads end.
process_figures settled(const served_treld& server, const process_figures& start)
{
    process_figures now = server.figures();
    const auto limit = clock_type::now() + std::chrono::seconds(30);
    while (clock_type::now() < limit && (now.threads > start.threads || now.descriptors > start.descriptors)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        now = server.figures();
    }
    return now;
}

int run_soak(const options& o)
{
    verdicts v;
    trel::testkit::temp_dir home;
    served_treld server(o.treld, home.path());
    server.start();
    const std::vector<trel::obj_id> counter_ids = set_up(server);
    const process_figures start = server.figures();
    std::printf("soak: %d clients for %.0f s against treld %d (RssAnon %llu kB, %llu descriptors, %llu threads)\n",
                o.clients, o.seconds, server.pid(), static_cast<unsigned long long>(start.rss_anon_kb),
                static_cast<unsigned long long>(start.descriptors), static_cast<unsigned long long>(start.threads));
    std::fflush(stdout);

    run_report r;
    process_figures busy;
    double took = 0;
    {
        client_processes clients(o, server, false, counter_ids);
        v.check(clients.not_ready() == 0, fmt::format("{} clients could not connect", clients.not_ready()));
        const auto t0 = clock_type::now();
        clients.go();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds / 2));
        busy = server.figures();
        r = clients.collect();
        took = std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    print_latencies(r, took);
    v.check(r.unfinished == 0, fmt::format("{} clients ended without their report", r.unfinished));
    v.check(r.errors.empty(), fmt::format("{} unexpected failures:{}", r.errors.size(), joined(r.errors)));
    v.check(r.mismatches.empty(), fmt::format("{} wrong answers:{}", r.mismatches.size(), joined(r.mismatches)));

    // Every acknowledged increment counted once.
    const auto check_state = [&](const char* when) {
        const std::vector<std::int64_t> values = counter_values(server, counter_ids);
        std::int64_t sum = 0;
        std::uint64_t acked = 0;
        for (int k = 0; k < counters; ++k) {
            const std::uint64_t n = r.increments.contains(std::size_t(k)) ? r.increments.at(std::size_t(k)) : 0;
            v.check(values[std::size_t(k)] == std::int64_t(n),
                    fmt::format("{}: counter {} is {}, {} increments were acknowledged", when, k,
                                values[std::size_t(k)], n));
            sum += values[std::size_t(k)];
            acked += n;
        }
        std::printf("%s: %llu acknowledged increments, counter sum %lld; %zu live items\n", when,
                    static_cast<unsigned long long>(acked), static_cast<long long>(sum), r.live.size());
        const std::map<trel::obj_id, item_fact> stored = stored_items(server);
        const std::vector<std::string> wrong = differing(stored, r.live);
        v.check(wrong.empty(), fmt::format("{}: {} acknowledged items unreadable or changed:{}", when, wrong.size(),
                                           joined(first_of(wrong))));
        v.check(stored.size() == r.live.size(),
                fmt::format("{}: {} items stored, {} acknowledged and not erased", when, stored.size(), r.live.size()));
        auto db = server.login(trel::database_name(database));
        const std::uint64_t counted = db->count("soak::item");
        v.check(counted == r.live.size(), fmt::format("{}: a count finds {} items, {} expected", when, counted,
                                                      r.live.size()));
    };
    check_state("after the clients");

    const process_figures after = settled(server, start);
    std::printf("treld RssAnon kB: start %llu, busy %llu, after %llu; descriptors %llu/%llu/%llu; threads "
                "%llu/%llu/%llu\n",
                static_cast<unsigned long long>(start.rss_anon_kb), static_cast<unsigned long long>(busy.rss_anon_kb),
                static_cast<unsigned long long>(after.rss_anon_kb), static_cast<unsigned long long>(start.descriptors),
                static_cast<unsigned long long>(busy.descriptors), static_cast<unsigned long long>(after.descriptors),
                static_cast<unsigned long long>(start.threads), static_cast<unsigned long long>(busy.threads),
                static_cast<unsigned long long>(after.threads));
    v.check(after.threads <= start.threads + 1, "treld's threads did not come back down after the clients left");
    v.check(after.descriptors <= start.descriptors + 2,
            "treld's descriptors did not come back down after the clients left");
    // The store keeps a small entry for every object it has met (a few
    // hundred bytes); everything else the clients made the server hold goes
    // with them. Mapped files are not anonymous memory.
    const std::uint64_t made = 3 * (r.ops.contains("commit") ? r.ops.at("commit").count() : 0);
    const std::uint64_t allowed_kb = o.rss_slack_mb * 1024 + made / 2;
    v.check(after.rss_anon_kb <= start.rss_anon_kb + allowed_kb,
            fmt::format("treld's anonymous memory stayed {} kB above its start ({} kB allowed: {} MB and half a "
                        "kB for each of up to {} objects made)",
                        after.rss_anon_kb - std::min(after.rss_anon_kb, start.rss_anon_kb), allowed_kb,
                        o.rss_slack_mb, made));

    v.check(server.stop(), "treld did not stop in order");
    server.start();
    check_state("after a restart");
    const std::vector<std::string> errors = server.error_lines();
    v.check(errors.empty(), fmt::format("{} error lines in treld's log:{}", errors.size(), joined(first_of(errors))));
    v.check(server.stop(), "treld did not stop in order");
    return v.finish();
}

int run_crash(const options& o)
{
    verdicts v;
    trel::testkit::temp_dir home;
    served_treld server(o.treld, home.path());
    server.start();
    const std::vector<trel::obj_id> counter_ids = set_up(server);
    const std::vector<trel::obj_id> one_counter{counter_ids.front()};
    std::map<trel::obj_id, item_fact> expected;
    std::int64_t counted = 0;
    std::mt19937_64 random(20261215);
    std::uint64_t acked = 0, kept = 0, lost = 0;
    for (int run = 1; run <= o.runs; ++run) {
        run_report r;
        {
            client_processes clients(o, server, true, one_counter);
            v.check(clients.not_ready() == 0, fmt::format("run {}: {} clients could not connect", run,
                                                          clients.not_ready()));
            clients.go();
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 1400));
            server.kill();
            r = clients.collect();
        }
        v.check(r.unfinished == 0, fmt::format("run {}: {} clients ended without their report", run, r.unfinished));
        v.check(r.errors.empty(), fmt::format("run {}: unexpected failures:{}", run, joined(r.errors)));
        server.start();
        const std::vector<std::string> errors = server.error_lines();
        v.check(errors.empty(), fmt::format("run {}: {} error lines in treld's log:{}", run, errors.size(),
                                            joined(first_of(errors))));

        for (const auto& [id, f] : r.live)
            expected[id] = f;
        acked += r.live.size();
        const std::map<trel::obj_id, item_fact> stored = stored_items(server);
        // A database loads on first use: the read above loaded it, and with
        // it filled the room that commits cut short by the kill had reserved.
        const std::vector<std::string> faults = server.index_faults();
        v.check(faults.empty(), fmt::format("run {}: transaction index not whole after the restart:{}", run,
                                            joined(faults)));
        const std::vector<std::string> wrong = differing(stored, expected);
        v.check(wrong.empty(), fmt::format("run {}: {} acknowledged items lost or changed:{}", run, wrong.size(),
                                           joined(first_of(wrong))));
        // A commit in flight is there whole or not at all.
        std::map<std::int32_t, std::map<trel::obj_id, item_fact>> graphs;
        for (const auto& [id, f] : r.in_flight)
            graphs[f.batch][id] = f;
        for (const auto& [batch, items] : graphs) {
            const std::size_t missing = differing(stored, items).size();
            v.check(missing == 0 || missing == items.size(),
                    fmt::format("run {}: the graph {} in flight came back in part", run, batch));
            if (missing == 0) {
                expected.insert(items.begin(), items.end());
                ++kept;
            } else {
                ++lost;
            }
        }
        // The counter: every acknowledged increment, perhaps some in flight,
        // and never less than before.
        const std::int64_t now = counter_values(server, one_counter).front();
        const std::uint64_t a = r.increments.contains(0) ? r.increments.at(0) : 0;
        const std::uint64_t f = r.increments_in_flight.contains(0) ? r.increments_in_flight.at(0) : 0;
        v.check(now >= counted + std::int64_t(a) && now <= counted + std::int64_t(a + f),
                fmt::format("run {}: the counter is {}, expected {} to {}", run, now, counted + std::int64_t(a),
                            counted + std::int64_t(a + f)));
        counted = std::max(counted, now);
        std::printf("run %d: %zu items and %llu increments acknowledged, %zu commits in flight\n", run,
                    r.live.size(), static_cast<unsigned long long>(a), graphs.size());
        std::fflush(stdout);
    }
    std::printf("crash: %d kills of treld; %llu acknowledged items all kept; commits in flight: %llu kept whole, "
                "%llu left out; counter %lld\n",
                o.runs, static_cast<unsigned long long>(acked), static_cast<unsigned long long>(kept),
                static_cast<unsigned long long>(lost), static_cast<long long>(counted));
    v.check(server.stop(), "treld did not stop in order");
    return v.finish();
}

options parse(int argc, char** argv)
{
    options o;
    int i = 1;
    if (i < argc && std::string(argv[i]) == "crash") {
        o.mode = "crash";
        o.clients = 6;
        ++i;
    }
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error("no value for " + a);
            return argv[++i];
        };
        if (a == "--clients")
            o.clients = std::stoi(value());
        else if (a == "--seconds")
            o.seconds = std::stod(value());
        else if (a == "--pause-ms")
            o.pause_ms = std::stoi(value());
        else if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--rss-slack-mb")
            o.rss_slack_mb = std::stoull(value());
        else if (a == "--treld")
            o.treld = value();
        else
            throw std::runtime_error("unknown argument " + a);
    }
    if (o.clients < 1 || o.seconds <= 0 || o.runs < 1)
        throw std::runtime_error("clients, seconds and runs must be positive");
    return o;
}

index_crash_options parse_index_crash(int argc, char** argv)
{
    index_crash_options o;
    o.treld = TRELD_PROGRAM;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error("no value for " + a);
            return argv[++i];
        };
        if (a == "--rounds")
            o.rounds = std::stoi(value());
        else if (a == "--objects")
            o.objects = std::stoi(value());
        else if (a == "--seed")
            o.seed = std::stoull(value());
        else if (a == "--treld")
            o.treld = value();
        else
            throw std::runtime_error("unknown argument " + a);
    }
    if (o.rounds < 1 || o.objects < 2000)
        throw std::runtime_error("rounds must be positive and objects at least 2000");
    return o;
}

} // namespace
} // namespace soak

int main(int argc, char** argv)
{
    trel::init();
    try {
        // --client crash|soak <port> <number> <seconds> <pause ms> <counter ids...>
        if (argc >= 7 && std::string(argv[1]) == "--client") {
            soak::client_args a;
            a.crash = std::string(argv[2]) == "crash";
            a.port = std::atoi(argv[3]);
            a.number = std::atoi(argv[4]);
            a.seconds = std::atof(argv[5]);
            a.pause_ms = std::atoi(argv[6]);
            for (int i = 7; i < argc; ++i)
                a.counter_ids.emplace_back(std::string(argv[i]));
            return soak::client_main(a);
        }
        ::signal(SIGPIPE, SIG_IGN);
        if (argc >= 2 && std::string(argv[1]) == "index-crash")
            return soak::run_index_crash(soak::parse_index_crash(argc, argv));
        const soak::options o = soak::parse(argc, argv);
        return o.mode == "crash" ? soak::run_crash(o) : soak::run_soak(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trel_soak: %s\n", e.what());
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
}
