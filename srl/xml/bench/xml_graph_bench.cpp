// Export and import of whole graphs: a chain of nodes, each also pointing
// back to the first, written as one document and read back, for graphs of
// 10^2 to 10^6 objects. The cost per object must not grow with the graph:
// each row prints the time per object and its ratio to the time per object
// of the 10^2 graph, measured first in the same run (vs_100). Both count the
// thread's processor time, which a shared machine disturbs less than the
// wall clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "rfx/objects/object_model.h"
#include "srl/bin/id_table.h"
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

// A hub that points to every link at once: the writer holds them all queued
// while it writes the hub, and takes them from the front one by one.
struct hub {
    std::vector<link*> spokes;

    static void kmv_class_init(trel::cls<hub>& c) { c.member(&hub::spokes, "spokes"); }
    static inline trel::cls<hub> kmv_class{"bench::hub"};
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

// This thread's processor time.
std::chrono::nanoseconds thread_time()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The per-object time of a run of state, and its ratio to that of the
// smallest graph of the same benchmark (which runs first).
void report_per_object(benchmark::State& state, const std::string& which, std::chrono::nanoseconds took)
{
    const double per_object = std::chrono::duration<double, std::nano>(took).count() /
                              (static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)));
    static std::map<std::string, double> smallest;
    if (state.range(0) == smallest_graph || !smallest.contains(which))
        smallest[which] = per_object;
    state.counters["ns_per_object"] = per_object;
    state.counters["vs_100"] = per_object / smallest[which];
}

// Counts what is written and keeps none of it, as a file stream's fixed
// buffer would: a string that grows to hundreds of megabytes would add the
// cost of its own growth to the figures of the largest graphs.
class counting_buf : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count += static_cast<std::size_t>(n);
        return n;
    }
};

// Reads a text in place, as a file stream's fixed buffer would: a copy of a
// text of hundreds of megabytes per read would add its own cost to the
// figures of the largest graphs.
class text_buf : public std::streambuf {
public:
    explicit text_buf(const std::string& text)
    {
        char* p = const_cast<char*>(text.data());
        setg(p, p, p + text.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        char* const base = eback();
        char* const at = dir == std::ios_base::beg ? base + off : dir == std::ios_base::cur ? gptr() + off : egptr() + off;
        if (at < base || at > egptr())
            return pos_type(off_type(-1));
        setg(base, at, egptr());
        return pos_type(at - base);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

std::size_t export_chain_counted(const link& first)
{
    counting_buf buf;
    std::ostream os(&buf);
    trel::srl_xml().externalize_graph(os, link::kmv_class, &first);
    return buf.count;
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
    // The model gives each object its id on the first export; the figures
    // are those of exporting objects that have one, at every size.
    export_chain_counted(*chain.front());
    const auto start = thread_time();
    for (auto _ : state)
        benchmark::DoNotOptimize(export_chain_counted(*chain.front()));
    report_per_object(state, "export", thread_time() - start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_export_graph)->Arg(smallest_graph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_export_wide_graph(benchmark::State& state)
{
    const auto chain = make_chain(static_cast<int>(state.range(0)));
    hub h;
    for (const auto& l : chain)
        h.spokes.push_back(l.get());
    counting_buf buf;
    std::ostream os(&buf);
    trel::srl_xml().externalize_graph(os, hub::kmv_class, &h);
    const auto start = thread_time();
    for (auto _ : state) {
        trel::srl_xml().externalize_graph(os, hub::kmv_class, &h);
        benchmark::DoNotOptimize(buf.count);
    }
    report_per_object(state, "export wide", thread_time() - start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_export_wide_graph)
    ->Arg(smallest_graph)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// A model that keeps nothing of the objects read but what the post-read walk
// needs, in a flat table: the rows with it show the reader's own cost, those
// with the default model add that model's bookkeeping of every object.
class bare_model : public trel::object_model {
public:
    bool post_intl(void* object) override
    {
        return _walked.try_emplace(trel::obj_id(reinterpret_cast<std::uintptr_t>(object))).second;
    }
    void internalize_complete() override { _walked.clear(); }

private:
    trel::id_table<char> _walked;
};

template <class Model>
void import_graph(benchmark::State& state, const char* which)
{
    const auto chain = make_chain(static_cast<int>(state.range(0)));
    const std::string text = export_chain(*chain.front());
    const auto start = thread_time();
    for (auto _ : state) {
        text_buf buf(text);
        std::istream is(&buf);
        void* out = nullptr;
        Model model;
        trel::srl_xml(model).internalize_graph(is, link::kmv_class, &out);
        for (link* l = static_cast<link*>(out); l;) {
            link* next = l->next;
            delete l;
            l = next;
        }
    }
    report_per_object(state, which, thread_time() - start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_import_graph(benchmark::State& state) { import_graph<bare_model>(state, "import"); }
BENCHMARK(BM_import_graph)->Arg(smallest_graph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_import_graph_default_model(benchmark::State& state)
{
    import_graph<trel::default_object_model>(state, "import, default model");
}
BENCHMARK(BM_import_graph_default_model)
    ->Arg(smallest_graph)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Lists nested in lists, the innermost holding a long text: the reader
// sizes each vector from its items before it reads them, and must do so
// for the whole document once, not once per enclosing list. Each row prints
// the time per byte of the document and its ratio to that of one level,
// measured first in the same run (vs_one_level).
struct nest {
    std::string text;
    std::vector<nest> sub;

    static void kmv_class_init(trel::cls<nest>& c)
    {
        c.member(&nest::text, "text");
        c.member(&nest::sub, "sub");
    }
    static inline trel::cls<nest> kmv_class{"bench::nest"};
};

std::string nested_document(int levels, std::size_t text_bytes)
{
    nest root;
    nest* at = &root;
    for (int i = 1; i < levels; ++i) {
        at->sub.emplace_back();
        at = &at->sub.back();
    }
    at->text.assign(text_bytes, 'x');
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, nest::kmv_class, &root);
    return os.str();
}

void BM_import_nested_lists(benchmark::State& state)
{
    const std::string text = nested_document(static_cast<int>(state.range(0)), std::size_t(1) << 20);
    const auto start = thread_time();
    for (auto _ : state) {
        text_buf buf(text);
        std::istream is(&buf);
        void* out = nullptr;
        bare_model model;
        trel::srl_xml(model).internalize_graph(is, nest::kmv_class, &out);
        delete static_cast<nest*>(out);
    }
    const double per_byte = std::chrono::duration<double, std::nano>(thread_time() - start).count() /
                            (static_cast<double>(state.iterations()) * static_cast<double>(text.size()));
    static double one_level = 0;
    if (state.range(0) == 1)
        one_level = per_byte;
    state.counters["ns_per_byte"] = per_byte;
    state.counters["vs_one_level"] = one_level > 0 ? per_byte / one_level : 0;
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_import_nested_lists)->Arg(1)->Arg(10)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
