// trel printing every object of a large selection: a treld of its own is
// seeded once with 10^5 and with 10^6 points, then the program trel runs
// "select <Point>() -f=simple" as a given line with its output counted
// here. Counters: the objects printed per second, and trel's peak resident
// memory (its getrusage ru_maxrss), which stays the same for ten times the
// objects because the printer holds one batch at a time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "shell/tests/seed/seed_classes.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"
#include "treld/tests/started_treld.h"

namespace {

const char* const root_password = "print-bench-root";

class served_treld : public treld_test::started_treld {
public:
    served_treld() : started_treld(TRELD_PROGRAM, root_password) {}

    // A database holding `points` points, made on first use.
    std::string seeded(std::uint64_t points)
    {
        const std::string name = fmt::format("points{}", points);
        if (made_.count(name))
            return name;
        {
            trel::odb root("127.0.0.1", port, trel::database_name::server, trel::user_id("root"),
                           trel::password(root_password));
            root.create_database(trel::database_name(name), trel::group_id("root"));
            root.free_all();
        }
        trel::odb db("127.0.0.1", port, trel::database_name(name), trel::user_id("root"),
                     trel::password(root_password));
        db.define(Point::kmv_class);
        std::vector<trel::obj_ref> batch;
        for (std::uint64_t stored = 0; stored < points;) {
            batch.clear();
            for (; stored < points && batch.size() < 10000; ++stored) {
                auto* p = new Point;
                p->x = static_cast<std::int32_t>(stored);
                p->y = static_cast<std::int32_t>(stored % 101);
                p->label = fmt::format("p{}", stored);
                batch.emplace_back(Point::kmv_class, p);
            }
            db.commit(batch);
            db.free_all();
        }
        made_[name] = true;
        return name;
    }

private:
    std::map<std::string, bool> made_;
};

served_treld& server()
{
    static served_treld served;
    return served;
}

struct printed_run {
    std::uint64_t lines = 0;
    long peak_kib = 0;
};

printed_run print_all(const std::string& database)
{
    served_treld& s = server();
    const treld_test::piped_child child = treld_test::start_piped(
        {TREL_PROGRAM, database, "-u=root", "-h=127.0.0.1", "-P=" + std::to_string(s.port), "-p", "--",
         "select <Point>() -f=simple"});
    const std::string password = std::string(root_password) + "\n";
    if (::write(child.to, password.data(), password.size()) != static_cast<ssize_t>(password.size()))
        throw std::runtime_error("cannot write the password");
    ::close(child.to);
    printed_run run;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(child.from, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            run.lines += buffer[i] == '\n';
    }
    ::close(child.from);
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    run.peak_kib = usage.ru_maxrss;
    return run;
}

void BM_PrintEverySelectedObject(benchmark::State& state)
{
    const auto points = static_cast<std::uint64_t>(state.range(0));
    const std::string database = server().seeded(points);
    printed_run last;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        last = print_all(database);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The login line comes first.
    if (last.lines != points + 1)
        state.SkipWithError("not every object was printed");
    state.counters["objects_per_second"] =
        benchmark::Counter(static_cast<double>(points) * static_cast<double>(state.iterations()) / seconds);
    state.counters["peak_rss_MiB"] = benchmark::Counter(static_cast<double>(last.peak_kib) / 1024.0);
}

BENCHMARK(BM_PrintEverySelectedObject)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace


