// Export and import of whole graphs: a chain of nodes, each also pointing
// back to the first, written as one document and read back. XML serves
// settings and single-object exports, so this is a sanity figure, not a hot
// path: items per second for graphs of 10^2 to 10^4 objects.

#include <benchmark/benchmark.h>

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

std::string export_chain(const link& first)
{
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, link::kmv_class, &first);
    return os.str();
}

void BM_export_graph(benchmark::State& state)
{
    const auto chain = make_chain(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(export_chain(*chain.front()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_export_graph)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_import_graph(benchmark::State& state)
{
    const auto chain = make_chain(static_cast<int>(state.range(0)));
    const std::string text = export_chain(*chain.front());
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
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_import_graph)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
