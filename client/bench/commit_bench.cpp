// Commits of new object graphs through the client object model: a chain
// (each object reached only through the one before) and a random graph full
// of cycles and shared targets, of 10^4, 10^5 and 10^6 objects. A commit
// walks the graph, records every object, writes every record (into a
// counting stream) and marks them sent; its time per object must stay flat
// as the graph grows. The baseline is the plain walk over the same graph
// (references_of_type: every object reached once, nothing recorded). The
// ratios printed at the end: time per object at 10^5 and 10^6 against 10^4,
// and the commit's time against the baseline's at each size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/ClientObjectModel.h"
#include "client/tests/FakeClientIf.h"
#include "trel/rfx.h"

namespace {

// One node type serves both graph shapes, and kmv_class_init registers its members under the names
// given there. The pointers in next and links own nothing: the vector from make_graph owns the
// nodes, so it must outlive any model or walk that works on them.
struct bench_node {
    virtual ~bench_node() = default;
    int value = 0;
    bench_node* next = nullptr;
    std::vector<bench_node*> links;

    static void kmv_class_init(trel::cls<bench_node>& c)
    {
        c.member(&bench_node::value, "value");
        c.member(&bench_node::next, "next");
        c.member(&bench_node::links, "links");
    }
    static inline trel::cls<bench_node> kmv_class{"clientbench::bench_node"};
};

enum class shape { chain, random_graph };

// Both shapes get the full next chain, so each node can be reached from the first one and callers
// need to hand over only nodes.front() as the root. The callers need n to be at least 1, because
// front() on an empty vector is undefined.
std::vector<std::unique_ptr<bench_node>> make_graph(shape s, std::size_t n)
{
    std::vector<std::unique_ptr<bench_node>> nodes;
    nodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        nodes.push_back(std::make_unique<bench_node>());
    // The bound is written i + 1 < n because n is unsigned: n - 1 would wrap to a huge value for n
    // = 0. The last node keeps a null next, which ends the chain.
    for (std::size_t i = 0; i + 1 < n; ++i)
        nodes[i]->next = nodes[i + 1].get();
    if (s == shape::random_graph) {
        // Seeding with n gives the same links each time a size is built in this program, so the
        // commit and the baseline run over equal graphs and their times can be divided.
        std::mt19937_64 random(n);
        std::uniform_int_distribution<std::size_t> any(0, n - 1);
        // The two targets are drawn independently from all nodes, so a node may link to itself,
        // back to an earlier node, or twice to the same one. The number of distinct objects stays
        // n, which the size checks in the benchmarks depend on.
        for (auto& node : nodes)
            node->links = {nodes[any(random)].get(), nodes[any(random)].get()};
    }
    return nodes;
}

// Seconds per object, by shape and size, of the last run of each benchmark.
std::map<std::pair<shape, std::size_t>, double>& per_object()
{
    // Built on the first call and returned by reference, so the benchmarks that store a time and
    // print_ratios, which reads it later, share one map.
    static std::map<std::pair<shape, std::size_t>, double> m;
    return m;
}
std::map<std::pair<shape, std::size_t>, double>& baseline_per_object()
{
    static std::map<std::pair<shape, std::size_t>, double> m;
    return m;
}

void BM_commit_new_graph(benchmark::State& state, shape s)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    double total = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Each iteration gets fresh nodes and a fresh model, so the commit meets a graph that is
        // new to it. The nodes are declared outside the inner block so that the model is destroyed
        // before the objects it refers to.
        auto nodes = make_graph(s, n);
        {
            trel::ClientObjectModel model(clienttest::FakeClientIf::factory(),
                                          trel::ClientObjectModel::conflict_default);
            auto& server = clienttest::FakeClientIf::of(model);
            server.keep_records = false;
            trel::obj_info* root = model.objectinfo(trel::obj_ref(bench_node::kmv_class, nodes.front().get()));

            // The clock covers the commit alone: building the graph, making the model and looking
            // up the root stay outside. This is why the registrations below use manual time.
            const auto start = std::chrono::steady_clock::now();
            model.commit(root);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

            state.SetIterationTime(took.count());
            total += took.count();
            // Overwritten rather than summed, so record_bytes reports the last iteration's commit,
            // while total adds up over all iterations.
            bytes = server.committed_bytes;
            // The test for exactly one commit comes first, so front() is never called on an empty
            // list. With n = 10'000, a commit of 9'999 entries is reported as an error instead of
            // passing as a fast run.
            if (server.commits.size() != 1 || server.commits.front().size() != n)
                state.SkipWithError("the commit did not send every object once");
        }
    }
    // For example, 5 iterations that took 0.05 s in total at n = 10'000 give 0.05 / 5 / 10'000 =
    // 1e-6 s, shown as 1000 in ns_per_object. A later run of the same size replaces the entry.
    per_object()[{s, n}] = total / double(state.iterations()) / double(n);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.counters["record_bytes"] = double(bytes);
    state.counters["ns_per_object"] = 1e9 * per_object()[{s, n}];
}

void BM_walk_baseline(benchmark::State& state, shape s)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    // Unlike in the commit benchmark, the graph is built once and walked again in each iteration.
    const auto nodes = make_graph(s, n);
    std::vector<trel::obj_ref> reached;
    double total = 0;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later iterations need not grow it again, and
        // the size check below counts the results of one walk only.
        reached.clear();
        const auto start = std::chrono::steady_clock::now();
        trel::references_of_type(trel::obj_ref(bench_node::kmv_class, nodes.front().get()), reached,
                                 trel::walk_refs | trel::walk_pointers);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
        if (reached.size() != n)
            state.SkipWithError("the walk missed objects");
    }
    baseline_per_object()[{s, n}] = total / double(state.iterations()) / double(n);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_walk_baseline_chain(benchmark::State& state) { BM_walk_baseline(state, shape::chain); }
void BM_walk_baseline_random_graph(benchmark::State& state) { BM_walk_baseline(state, shape::random_graph); }

void BM_commit_chain(benchmark::State& state) { BM_commit_new_graph(state, shape::chain); }
void BM_commit_random_graph(benchmark::State& state) { BM_commit_new_graph(state, shape::random_graph); }

// The range yields the sizes 10'000, 100'000 and 1'000'000. print_ratios looks up exactly these
// keys, so a change here must be made there too.
BENCHMARK(BM_walk_baseline_chain)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk_baseline_random_graph)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_commit_chain)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_commit_random_graph)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void print_ratios()
{
    for (const auto& [s, name] : {std::pair{shape::chain, "chain"}, std::pair{shape::random_graph, "random graph"}}) {
        const auto& m = per_object();
        const auto small = m.find({s, 10'000});
        const auto mid = m.find({s, 100'000});
        const auto large = m.find({s, 1'000'000});
        // A command-line filter can leave sizes out. Without both the smallest and the largest
        // size, the shape is skipped entirely, its comparison with the plain walk included; a
        // missing middle size only prints as 0.00.
        if (small == m.end() || large == m.end())
            continue;
        std::printf("commit of a new %s: time per object at 10^5 / 10^4 = %.2f, at 10^6 / 10^4 = %.2f "
                    "(1 is linear; a walk repeated per object would give about 10 and 100)\n",
                    name, mid == m.end() ? 0.0 : mid->second / small->second, large->second / small->second);
        const auto& b = baseline_per_object();
        // Both maps are checked before at(), which would throw on a missing key. A commit at 600
        // ns per object against a walk at 50 ns prints 12.0.
        for (const std::size_t n : {10'000u, 100'000u, 1'000'000u})
            if (m.contains({s, n}) && b.contains({s, n}))
                std::printf("commit of a new %s of %zu objects / plain walk over it = %.1f\n", name, std::size_t(n),
                            m.at({s, n}) / b.at({s, n}));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the benchmarks run, since they create models and use registered classes.
    trel::init();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistyped or
    // foreign argument and ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reads the times the benchmarks stored, so it has to follow the run.
    print_ratios();
    return 0;
}
