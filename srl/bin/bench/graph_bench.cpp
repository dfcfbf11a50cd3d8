// Graphs as the protocol uses them: a small request-sized graph written and
// read by one serializer that is reset each turn (serializers found by one
// lookup after the first turn), and a long chain of objects, where the
// writer's address-ordered sets and the reader's pointer queue dominate.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "srl/bin/srl_bin.h"
#include "srl/bin/tests/graph_support.h"
#include "srl/bin/tests/test_classes.h"

namespace {

using namespace srltest;

void small_graph_round_trip(benchmark::State& state)
{
    target t1, t2;
    t1.next = &t2;
    all_kinds a;
    a.name = "request";
    a.numbers = {1, 2, 3};
    a.names = {{1, "one"}};
    a.ptr = &t1;
    a.targets = {&t2};
    graph_model writer;
    graph_model reader;
    trel::srl_bin out(writer);
    trel::srl_bin in(reader);
    std::string bytes;
    for (auto _ : state) {
        std::ostringstream os;
        out.reset();
        out.externalize_graph(os, all_kinds::kmv_class, &a);
        bytes = os.str();
        std::istringstream is(bytes);
        in.reset();
        void* back = nullptr;
        in.internalize_graph(is, all_kinds::kmv_class, &back);
        auto* k = static_cast<all_kinds*>(back);
        delete k->ptr->next;
        delete k->ptr;
        delete k;
        reader.live.clear();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(small_graph_round_trip);

void chain_round_trip(benchmark::State& state)
{
    std::vector<gnode> nodes(std::size_t(state.range(0)));
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
        nodes[i].a = &nodes[i + 1];
    for (auto _ : state) {
        graph_model writer;
        graph_model reader;
        const std::string bytes = library_of(nodes.front(), writer);
        trel::srl_bin in(reader);
        gnode* back = read_graph<gnode>(bytes, in);
        while (back) {
            gnode* next = back->a;
            delete back;
            back = next;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(chain_round_trip)->Arg(10000);

} // namespace
