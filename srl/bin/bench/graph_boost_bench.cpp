// Whole graphs of small objects written and read back through our binary
// format, against Boost.Serialization's binary archives as the baseline.
// Each benchmark runs both on the same graph in the same iteration and
// reports the milliseconds of each and the ratio ours / Boost's (below 1:
// ours is faster); the time the harness reports is ours.
//
// The graph: a root holding a vector of pointers to n items; each item has a
// name, a few numbers, and two pointers to items earlier in the vector (the
// one before it and one further back). Pointers go backwards so that Boost,
// which writes a pointer's target where it first meets it, does not recurse
// n levels deep along a chain.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "rfx/objects/object_meta.h"
#include "trel/rfx.h"

namespace graphbench {

struct item {
    std::string name;
    std::vector<std::int32_t> values;
    item* previous = nullptr;
    item* back = nullptr;

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::name, "name");
        c.member(&item::values, "values");
        c.member(&item::previous, "previous");
        c.member(&item::back, "back");
    }
    static inline trel::cls<item> kmv_class{"graphbench::item"};
};

struct root {
    std::vector<item*> items;

    static void kmv_class_init(trel::cls<root>& c) { c.member(&root::items, "items"); }
    static inline trel::cls<root> kmv_class{"graphbench::root"};
};

} // namespace graphbench

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, graphbench::item& i, const unsigned int)
{
    ar & i.name;
    ar & i.values;
    ar & i.previous;
    ar & i.back;
}

template <class Archive>
void serialize(Archive& ar, graphbench::root& r, const unsigned int)
{
    ar & r.items;
}

} // namespace boost::serialization

namespace {

using graphbench::item;
using graphbench::root;

// Owns a graph, whoever built it.
struct graph_holder {
    root* graph = nullptr;
    explicit graph_holder(root* g) : graph(g) {}
    graph_holder(const graph_holder&) = delete;
    graph_holder& operator=(const graph_holder&) = delete;
    ~graph_holder()
    {
        if (graph == nullptr)
            return;
        for (item* i : graph->items)
            delete i;
        delete graph;
    }
};

root* graph_make(std::size_t n)
{
    auto* g = new root;
    g->items.reserve(n);
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (std::size_t k = 0; k < n; ++k) {
        auto* i = new item;
        i->name = "item-" + std::to_string(k);
        i->values = {std::int32_t(k), std::int32_t(k * 3), std::int32_t(k ^ 0x5A5A)};
        if (k > 0) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            i->previous = g->items[k - 1];
            i->back = g->items[(seed >> 33) % k];
        }
        g->items.push_back(i);
    }
    return g;
}

// Ids by address in an open-addressed table: the model is asked for the id
// of every pointer written, so a node-based map's cache misses (or a hash
// that scatters neighbours) would be measured in place of the format's own
// work.
class graph_ids {
public:
    // The id of p, handed out on first sight: 1, 2, ...
    std::uint64_t of(const void* p) { return add(p).first; }
    // The id of p, and whether p was seen first now.
    std::pair<std::uint64_t, bool> add(const void* p)
    {
        if (2 * (_used + 1) > _slots.size())
            grow();
        std::size_t i = slot(p);
        while (_slots[i].first != nullptr && _slots[i].first != p)
            i = (i + 1) & (_slots.size() - 1);
        const bool added = _slots[i].first == nullptr;
        if (added)
            _slots[i] = {p, ++_used};
        return {_slots[i].second, added};
    }
    void clear()
    {
        _slots.assign(_slots.size(), {nullptr, 0});
        _used = 0;
    }

private:
    // Neighbours in memory get neighbouring slots (objects allocated in
    // order are asked for in about that order), scattered per 64 KiB block.
    std::size_t slot(const void* p) const
    {
        const std::uint64_t a = std::uint64_t(reinterpret_cast<std::uintptr_t>(p));
        return std::size_t((a >> 4) + (((a >> 16) * 0x9E3779B97F4A7C15ULL) >> 40)) & (_slots.size() - 1);
    }
    void grow()
    {
        std::vector<std::pair<const void*, std::uint64_t>> old(std::max<std::size_t>(1024, 2 * _slots.size()));
        old.swap(_slots);
        for (const auto& e : old)
            if (e.first != nullptr) {
                std::size_t i = slot(e.first);
                while (_slots[i].first != nullptr)
                    i = (i + 1) & (_slots.size() - 1);
                _slots[i] = e;
            }
    }

    std::vector<std::pair<const void*, std::uint64_t>> _slots;
    std::size_t _used = 0;
};

// Every record read becomes a new object, and every pointer resolves
// inside the graph.
class graph_model : public trel::object_model {
public:
    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        _meta.id(objectid(r));
        return &_meta;
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        return r.ptr() == nullptr ? trel::obj_id::null() : trel::obj_id(_ids.of(r.ptr()));
    }
    // The post-read walk visits each object once.
    bool post_intl(void* object) override { return _walked.add(object).second; }
    void internalize_complete() override { _walked.clear(); }
    void reset() override { _ids.clear(); }

private:
    trel::object_meta _meta;
    graph_ids _ids;
    graph_ids _walked;
};

std::string graph_trel_write(const root& g)
{
    graph_model model;
    trel::srl_bin s(model);
    std::ostringstream os;
    s.externalize_graph(os, root::kmv_class, &g);
    return std::move(os).str();
}

root* graph_trel_read(std::istream& is)
{
    graph_model model;
    trel::srl_bin s(model);
    void* out = nullptr;
    s.internalize_graph(is, root::kmv_class, &out);
    return static_cast<root*>(out);
}

std::string graph_boost_write(const root& g)
{
    std::ostringstream os;
    {
        boost::archive::binary_oarchive ar(os);
        ar << g;
    }
    return std::move(os).str();
}

root* graph_boost_read(std::istream& is)
{
    auto* g = new root;
    boost::archive::binary_iarchive ar(is);
    ar >> *g;
    return g;
}

// The read graph must be the graph written: the harness would otherwise
// time a reader that drops work.
bool graph_same(const root& a, const root& b)
{
    if (a.items.size() != b.items.size())
        return false;
    std::unordered_map<const item*, std::size_t> index_a, index_b;
    for (std::size_t k = 0; k < a.items.size(); ++k) {
        index_a[a.items[k]] = k;
        index_b[b.items[k]] = k;
    }
    auto at = [](const std::unordered_map<const item*, std::size_t>& index, const item* p) {
        return p == nullptr ? std::size_t(-1) : index.at(p);
    };
    for (std::size_t k = 0; k < a.items.size(); ++k) {
        const item& x = *a.items[k];
        const item& y = *b.items[k];
        if (x.name != y.name || x.values != y.values || at(index_a, x.previous) != at(index_b, y.previous) ||
            at(index_a, x.back) != at(index_b, y.back))
            return false;
    }
    return true;
}

using graph_clock = std::chrono::steady_clock;

double graph_seconds(graph_clock::time_point from)
{
    return std::chrono::duration<double>(graph_clock::now() - from).count();
}

void graph_report(benchmark::State& state, double ours, double boost, std::size_t ours_bytes, std::size_t boost_bytes)
{
    const double runs = double(state.iterations());
    state.counters["trel_ms"] = 1e3 * ours / runs;
    state.counters["boost_ms"] = 1e3 * boost / runs;
    state.counters["ratio"] = ours / boost;
    state.counters["trel_MB"] = double(ours_bytes) / 1e6;
    state.counters["boost_MB"] = double(boost_bytes) / 1e6;
}

void graph_write(benchmark::State& state)
{
    graph_holder g(graph_make(std::size_t(state.range(0))));
    double ours = 0, boost = 0;
    std::size_t ours_bytes = 0, boost_bytes = 0;
    for (auto _ : state) {
        auto t0 = graph_clock::now();
        const std::string a = graph_trel_write(*g.graph);
        const double t_ours = graph_seconds(t0);
        t0 = graph_clock::now();
        const std::string b = graph_boost_write(*g.graph);
        boost += graph_seconds(t0);
        ours += t_ours;
        state.SetIterationTime(t_ours);
        ours_bytes = a.size();
        boost_bytes = b.size();
    }
    graph_report(state, ours, boost, ours_bytes, boost_bytes);
}

void graph_read(benchmark::State& state)
{
    graph_holder g(graph_make(std::size_t(state.range(0))));
    const std::string a = graph_trel_write(*g.graph);
    const std::string b = graph_boost_write(*g.graph);
    double ours = 0, boost = 0;
    for (auto _ : state) {
        std::istringstream in_a(a);
        std::istringstream in_b(b);
        auto t0 = graph_clock::now();
        graph_holder back_a(graph_trel_read(in_a));
        const double t_ours = graph_seconds(t0);
        t0 = graph_clock::now();
        graph_holder back_b(graph_boost_read(in_b));
        boost += graph_seconds(t0);
        ours += t_ours;
        state.SetIterationTime(t_ours);
        state.PauseTiming();
        if (!graph_same(*g.graph, *back_a.graph) || !graph_same(*g.graph, *back_b.graph))
            state.SkipWithError("a graph read back differs from the one written");
        state.ResumeTiming();
    }
    graph_report(state, ours, boost, a.size(), b.size());
}

BENCHMARK(graph_write)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(graph_write)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(graph_read)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(graph_read)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
