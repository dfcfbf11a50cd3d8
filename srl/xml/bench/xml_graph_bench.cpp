// Export and import of whole graphs: a chain of nodes, each also pointing
// back to the first, written as one document and read back, for graphs of
// 10^2 to 10^6 objects. The cost per object must not grow with the graph:
// each row prints the time per object and its ratio to the time per object
// of the 10^2 graph, measured first in the same run (vs_100).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "srl/xml/srl_xml.h"
#include "trel/rfx.h"

namespace {

struct link {
    std::string name;
    long weight = 0;
    link* next = nullptr;
    link* first = nullptr;

    static void kmv_class_init(trel::cls<link>& c)
    {
        c.member(&link::name, "name");
        c.member(&link::weight, "weight");
        c.member(&link::next, "next");
        c.member(&link::first, "first");
    }
    static inline trel::cls<link> kmv_class{"bench::link"};
};

std::vector<std::unique_ptr<link>> make_chain(int n)
{
    std::vector<std::unique_ptr<link>> chain;
    for (int i = 0; i < n; ++i) {
        chain.push_back(std::make_unique<link>());
        chain.back()->name = "link " + std::to_string(i);
        chain.back()->weight = i;
        chain.back()->first = chain.front().get();
        if (i > 0)
            chain[i - 1]->next = chain.back().get();
    }
    return chain;
}

constexpr int smallest_graph = 100;

// The per-object time of a run of state, and its ratio to that of the
// smallest graph of the same benchmark (which runs first).
void report_per_object(benchmark::State& state, const std::string& which, std::chrono::steady_clock::duration took)
{
    const double per_object = std::chrono::duration<double, std::nano>(took).count() /
                              (static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)));
    static std::map<std::string, double> smallest;
    if (state.range(0) == smallest_graph || !smallest.contains(which))
        smallest[which] = per_object;
    state.counters["ns_per_object"] = per_object;
    state.counters["vs_100"] = per_object / smallest[which];
}

std::string export_chain(const link& first)
{
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, link::kmv_class, &first);
    return os.str();
}

void BM_export_graph(benchmark::State& state)
{
    const auto chain = make_chain(static_cast<int>(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(export_chain(*chain.front()));
    report_per_object(state, "export", std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_export_graph)->Arg(smallest_graph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_import_graph(benchmark::State& state)
{
    const auto chain = make_chain(static_cast<int>(state.range(0)));
    const std::string text = export_chain(*chain.front());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::istringstream is(text);
        void* out = nullptr;
        trel::default_object_model model;
        trel::srl_xml(model).internalize_graph(is, link::kmv_class, &out);
        for (link* l = static_cast<link*>(out); l;) {
            link* next = l->next;
            delete l;
            l = next;
        }
    }
    report_per_object(state, "import", std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_import_graph)->Arg(smallest_graph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
