// What one pass of a client's pattern over 10^5 short labels costs: an
// ordinary pattern, matched to the end, and patterns that backtrack for
// minutes in an unbounded matcher, which end at the request's budget (their
// time is that of the refusal).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "index/FIxPattern.h"

namespace {

const std::vector<std::string>& labels()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 100000; ++i)
            out.push_back("lbl" + std::to_string(1000000 + i));
        return out;
    }();
    return all;
}

void pass(benchmark::State& state, const char* text)
{
    const trel::fix_pattern pattern(text);
    std::size_t refused = 0;
    for (auto _ : state) {
        std::size_t matched = 0;
        try {
            const trel::fix_match_budget budget;
            trel::fix_match_run run(pattern, nullptr);
            for (const std::string& label : labels())
                matched += run(label) ? 1 : 0;
        } catch (const trel::exception_invalid_regex&) {
            ++refused;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["refused"] = double(refused) / double(state.iterations());
    state.counters["texts"] = double(labels().size());
}

} // namespace

BENCHMARK_CAPTURE(pass, ordinary, "lbl[0-9]*7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, alternation, "(a|b|c|l|1|2|3|4|5|6|7|8|9|0)*9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, nested_star, "(.*)*9")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(pass, two_nested_stars, "(.*)*(.*)*x")->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
