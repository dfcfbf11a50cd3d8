// Logging costs: the test of a switched-off category, which every report
// nobody sees pays, and lines per second from several threads on one
// rolling output (a lock, a write and a new file every 100000 lines).

#include <benchmark/benchmark.h>

#include <string>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/RollingLogOutputFile.h"
#include "testing/temp_dir.h"

namespace {

using namespace trel;

class discard : public LogOutput {
public:
    void output(const LogEntry&) override {}
};

// Baseline: a plain flag test, which a switched-off category should match.
void BM_plain_flag(benchmark::State& state)
{
    bool flag = false;
    long reports = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&flag);
        if (flag)
            ++reports;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_plain_flag);

void BM_active_switched_off(benchmark::State& state)
{
    discard out;
    Log log("trace");
    log.add_output(&out);
    log.enabled(false);
    long reports = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&log);
        if (log.active())
            ++reports;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_active_switched_off);

void BM_active_without_output(benchmark::State& state)
{
    Log log("trace");
    long reports = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&log);
        if (log.active())
            ++reports;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_active_without_output);

// The whole calling pattern with the category on, to a rolling output in a
// temporary directory: message, entry, line, lock, write.
trel::testkit::temp_dir* bench_dir = nullptr;
RollingLogOutputFile* shared_output = nullptr;
Log shared_log("info");

void BM_rolling_lines(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        bench_dir = new trel::testkit::temp_dir();
        shared_output = new RollingLogOutputFile(directory(bench_dir->path()), "trel.", 100000, 14400000, ".log");
        shared_log.add_output(shared_output);
    }
    const std::string text = "Commit of 12 objects in transaction 4711 by session 00c0ffee12345678";
    for (auto _ : state) {
        if (shared_log.active())
            shared_log(LogEntry(text));
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        shared_log.remove_output(shared_output);
        delete shared_output;
        delete bench_dir;
    }
}
BENCHMARK(BM_rolling_lines)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
