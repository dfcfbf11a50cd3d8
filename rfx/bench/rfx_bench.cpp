// Object id generation and class registry lookups.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "trel/rfx.h"

namespace {

// Also the wrap bound of the lookup cursors below, so types and ids both need an entry for every
// index under it.
constexpr std::size_t class_count = 500;

template <std::size_t N>
struct bench_class {
    int x = 0;
};

std::vector<std::unique_ptr<trel::cls_base>> descriptors;
std::array<const std::type_info*, class_count> types;
std::vector<trel::cls_id> ids;

template <std::size_t... I>
void register_classes(std::index_sequence<I...>)
{
    (descriptors.push_back(std::make_unique<trel::cls<bench_class<I>>>(
         trel::cls_id(fmt::format("bench::class_{:03}", I)),
         +[](trel::cls<bench_class<I>>& c) { c.member(&bench_class<I>::x, "x"); })),
     ...);
    ((types[I] = &typeid(bench_class<I>)), ...);
}

void BM_obj_id_generate(benchmark::State& state)
{
    // Local to the running thread, so the threads share only what generate() itself shares.
    trel::obj_id id;
    for (auto _ : state)
        benchmark::DoNotOptimize(id.generate());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_obj_id_generate)->Threads(1)->Threads(8)->UseRealTime();

void BM_get_cls_by_type(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&trel::cls_reg::get_cls(*types[i]));
        // Steps 0 to 499 and then back to 0, without a division inside the timed loop.
        i = i + 1 == class_count ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_cls_by_type)->Threads(1)->Threads(8)->UseRealTime();

void BM_get_cls_typed(benchmark::State& state)
{
    // The type is fixed at compile time, so no table is read; 250 must stay below class_count to
    // be among the registered classes.
    for (auto _ : state)
        benchmark::DoNotOptimize(&trel::cls_reg::get_cls<bench_class<250>>());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_cls_typed)->Threads(1)->Threads(8)->UseRealTime();

void BM_get_cls_by_id(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&trel::cls_reg::get_cls(ids[i]));
        i = i + 1 == class_count ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_cls_by_id)->Threads(1)->Threads(8)->UseRealTime();

// Stored data of an unknown serializer: falls back to (class id, version).
void BM_get_cls_stored(benchmark::State& state)
{
    const trel::srl_id unknown;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&trel::cls_reg::get_cls(ids[i], trel::cls_version(), unknown));
        i = i + 1 == class_count ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_cls_stored);

} // namespace

int main(int argc, char** argv)
{
    // The tables are filled before any benchmark runs, since the loops index them unchecked.
    register_classes(std::make_index_sequence<class_count>());
    for (std::size_t i = 0; i < class_count; ++i)
        ids.emplace_back(fmt::format("bench::class_{:03}", i));
    trel::init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
