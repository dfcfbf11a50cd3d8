// Reference walks over object graphs and long sequences, and object-list
// bookkeeping. The walks must grow linearly with the number of objects; the
// fitted complexity and the peak heap use per object are reported.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "trel/rfx.h"

// Heap accounting for the peak-memory counters.
namespace {
std::atomic<long long> heap_now{0};
std::atomic<long long> heap_peak{0};

void* counted_alloc(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const long long now = heap_now += static_cast<long long>(malloc_usable_size(p));
    long long peak = heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void counted_free(void* p)
{
    if (!p)
        return;
    heap_now -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

// Peak heap growth over a region, in bytes.
class heap_meter {
public:
    heap_meter() : _base(heap_now.load())
    {
        heap_peak = _base;
    }
    long long peak() const { return heap_peak.load() - _base; }

private:
    long long _base;
};
} // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

struct bench_node {
    int value = 0;
    bench_node* next = nullptr;
    trel::ref<bench_node> link;
    std::vector<bench_node*> children;
    std::map<int, int> plain;

    static void kmv_class_init(trel::cls<bench_node>& c)
    {
        c.member(&bench_node::value, "value");
        c.member(&bench_node::next, "next");
        c.member(&bench_node::link, "link");
        c.member(&bench_node::children, "children");
        c.member(&bench_node::plain, "plain");
    }
    static inline trel::cls<bench_node> kmv_class{"bench::node"};
};

// n nodes in a ring through next, each with two random children, a reference
// to a random node whose target is in memory, and a small map of plain
// values that the walk must not iterate.
std::vector<std::unique_ptr<bench_node>> make_graph(std::size_t n)
{
    std::vector<std::unique_ptr<bench_node>> nodes;
    nodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        nodes.push_back(std::make_unique<bench_node>());
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        bench_node& x = *nodes[i];
        x.value = static_cast<int>(i);
        x.next = nodes[(i + 1) % n].get();
        x.children = {nodes[pick(random)].get(), nodes[pick(random)].get()};
        x.link = nodes[pick(random)].get();
        x.plain = {{1, 1}, {2, 2}, {3, 3}};
    }
    return nodes;
}

void BM_references_of_type(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto nodes = make_graph(n);
    const trel::obj_ref root(bench_node::kmv_class, nodes[0].get());
    long long peak = 0;
    for (auto _ : state) {
        heap_meter meter;
        std::vector<trel::obj_ref> out;
        trel::references_of_type(root, out, trel::walk_refs | trel::walk_pointers);
        if (out.size() != n)
            state.SkipWithError("the walk missed objects");
        benchmark::DoNotOptimize(out.data());
        peak = std::max(peak, meter.peak());
    }
    state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(n));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_B_per_object"] = static_cast<double>(peak) / static_cast<double>(n);
}
BENCHMARK(BM_references_of_type)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Graphs of the size a client fetch or commit walks: a handful of objects,
// walked once per exchange. What the walk sets up costs more here than the
// walk itself; the heap blocks taken per walk are reported.
void BM_references_of_type_small(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto nodes = make_graph(n);
    const trel::obj_ref root(bench_node::kmv_class, nodes[0].get());
    std::vector<trel::obj_ref> out;
    out.reserve(n);
    long long bytes = 0;
    for (auto _ : state) {
        out.clear();
        heap_meter meter;
        trel::references_of_type(root, out, trel::walk_refs | trel::walk_pointers);
        bytes = std::max(bytes, meter.peak());
        if (out.size() != n)
            state.SkipWithError("the walk missed objects");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(n));
    state.counters["peak_B"] = static_cast<double>(bytes);
}
BENCHMARK(BM_references_of_type_small)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

struct vector_holder {
    std::vector<bench_node*> items;
    static void kmv_class_init(trel::cls<vector_holder>& c) { c.member(&vector_holder::items, "items"); }
    static inline trel::cls<vector_holder> kmv_class{"bench::vector_holder"};
};
struct list_holder {
    std::list<bench_node*> items;
    static void kmv_class_init(trel::cls<list_holder>& c) { c.member(&list_holder::items, "items"); }
    static inline trel::cls<list_holder> kmv_class{"bench::list_holder"};
};

// One object holding a long sequence of pointers: the walk over its items
// (by index for an array, by iterator for a list) must stay linear.
template <class H>
void BM_references_object_sequence(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    bench_node target;
    H h;
    for (std::size_t i = 0; i < n; ++i)
        h.items.push_back(&target);
    const trel::obj_ref obj(H::kmv_class, &h);
    std::vector<trel::obj_ref> out;
    out.reserve(n);
    for (auto _ : state) {
        out.clear();
        trel::references_object(obj, out, trel::walk_pointers);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(n));
}
BENCHMARK_TEMPLATE(BM_references_object_sequence, vector_holder)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_references_object_sequence, list_holder)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Looking up the record of a live object that the list already knows.
void BM_object_list_object_info(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    trel::object_list list;
    std::vector<bench_node> nodes(n);
    for (auto& x : nodes)
        list.object_info(trel::obj_ref(bench_node::kmv_class, &x));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.object_info(trel::obj_ref(bench_node::kmv_class, &nodes[i])));
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_object_list_object_info)->Arg(100'000);

// Copying a listed reference: the copy lists itself, the destruction
// delists it.
void BM_ref_copy_listed(benchmark::State& state)
{
    trel::default_object_model model;
    trel::ref<bench_node> r;
    r.set_model(&model);
    r.object_id(trel::obj_id(0x1234));
    for (auto _ : state) {
        trel::ref<bench_node> copy(r);
        benchmark::DoNotOptimize(&copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ref_copy_listed);

} // namespace
