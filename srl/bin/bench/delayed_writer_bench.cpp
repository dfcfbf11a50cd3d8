// One commit's records queued by the delayed writer and written as one
// library, for commits of growing size: the time per object should stay
// flat as the commit grows. A commit of one object measures what making the
// writer costs each commit.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/objects/object_meta.h"
#include "srl/bin/srl_bin_delayed_writer.h"
#include "srl/bin/tests/graph_support.h"
#include "srl/bin/tests/test_classes.h"

namespace {

using srltest::target;

// Objects linked in a chain, as a commit of new objects that point to each
// other: each record names the next object.
std::vector<target> chain(std::size_t n)
{
    std::vector<target> objects(n);
    for (std::size_t i = 0; i < n; ++i) {
        objects[i].v = int(i);
        if (i + 1 < n)
            objects[i].next = &objects[i + 1];
    }
    return objects;
}

void delayed_writer_queue(benchmark::State& state)
{
    std::vector<target> objects = chain(std::size_t(state.range(0)));
    srltest::graph_model model;
    for (std::size_t i = 0; i < objects.size(); ++i)
        model.set_id(&objects[i], 0x1000 + i);
    long bytes = 0;
    for (auto _ : state) {
        trel::srl_bin_delayed_writer w(model);
        for (std::size_t i = 0; i < objects.size(); ++i)
            w.pre_ext(trel::obj_ref(target::kmv_class, &objects[i]),
                      trel::object_meta(trel::obj_id(0x1000 + i), trel::obj_version(1)));
        bytes = w.total_size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}
BENCHMARK(delayed_writer_queue)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(delayed_writer_queue)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void delayed_writer_queue_and_write(benchmark::State& state)
{
    std::vector<target> objects = chain(std::size_t(state.range(0)));
    srltest::graph_model model;
    for (std::size_t i = 0; i < objects.size(); ++i)
        model.set_id(&objects[i], 0x1000 + i);
    std::string library;
    for (auto _ : state) {
        trel::srl_bin_delayed_writer w(model);
        for (std::size_t i = 0; i < objects.size(); ++i)
            w.pre_ext(trel::obj_ref(target::kmv_class, &objects[i]),
                      trel::object_meta(trel::obj_id(0x1000 + i), trel::obj_version(1)));
        std::ostringstream os;
        w.write_all(os);
        library = std::move(os).str();
        benchmark::DoNotOptimize(library.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(library.size()));
}
BENCHMARK(delayed_writer_queue_and_write)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
