// The hot paths of the serializer nodes: a vector of numbers read in one
// block against a list read item by item, whole bodies written and read, and
// one field pulled out of a stored body after fixed-size fields and after a
// string and a sequence.

#include <benchmark/benchmark.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "srl/bin/tests/srl_test_support.h"
#include "srl/bin/tests/test_classes.h"

namespace {

using namespace srltest;

// The numbers lie next to each other in memory, which is what lets them be read as one block.
struct doubles {
    std::vector<double> v;
    static void kmv_class_init(trel::cls<doubles>& c) { c.member(&doubles::v, "v"); }
    static inline trel::cls<doubles> kmv_class{"srlbench::doubles"};
};
// The same numbers as in doubles, but each in a list node of its own, so the two results differ by
// the container alone.
struct double_list {
    std::list<double> v;
    static void kmv_class_init(trel::cls<double_list>& c) { c.member(&double_list::v, "v"); }
    static inline trel::cls<double_list> kmv_class{"srlbench::double_list"};
};
// The fields ahead of key have fixed sizes, so key sits at the same offset whatever their values.
struct after_fixed {
    long a = 1, b = 2, c = 3, d = 4;
    int key = 5;
    static void kmv_class_init(trel::cls<after_fixed>& c)
    {
        c.member(&after_fixed::a, "a");
        c.member(&after_fixed::b, "b");
        c.member(&after_fixed::c, "c");
        c.member(&after_fixed::d, "d");
        c.member(&after_fixed::key, "key");
    }
    static inline trel::cls<after_fixed> kmv_class{"srlbench::after_fixed"};
};
// Here the place of key depends on the lengths of s and words, so it can't be known without
// looking at the body.
struct after_dynamic {
    std::string s = "a text of some length";
    std::vector<std::string> words = {"one", "two", "three", "four"};
    int key = 5;
    static void kmv_class_init(trel::cls<after_dynamic>& c)
    {
        c.member(&after_dynamic::s, "s");
        c.member(&after_dynamic::words, "words");
        c.member(&after_dynamic::key, "key");
    }
    static inline trel::cls<after_dynamic> kmv_class{"srlbench::after_dynamic"};
};

// Fills one T and writes its body before the timing starts, so the loop measures reading only.
// fill receives the count given by Arg.
template <class T, class Fill>
void read_container(benchmark::State& state, Fill fill)
{
    T object;
    fill(object, state.range(0));
    const trel::srl_bin_node_class& s = srl_of<T>();
    const std::string body = body_of(s, &object);
    for (auto _ : state) {
        // A new object for each round keeps the reads independent; its construction, allocations
        // and destruction are therefore part of the measured time.
        T back;
        read_all(s, body, &back);
        benchmark::DoNotOptimize(back);
    }
    // Rounds times body size gives the total read, from which the library reports bytes per
    // second.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}

void vector_in_one_block(benchmark::State& state)
{
    read_container<doubles>(state, [](doubles& d, std::int64_t n) { d.v.assign(std::size_t(n), 1.5); });
}
// 1 << 20 is 1,048,576 doubles, or 8 MiB of numbers. The list benchmark must use the same count to
// stay comparable.
BENCHMARK(vector_in_one_block)->Arg(1 << 20);

void list_item_by_item(benchmark::State& state)
{
    read_container<double_list>(state, [](double_list& d, std::int64_t n) { d.v.assign(std::size_t(n), 1.5); });
}
BENCHMARK(list_item_by_item)->Arg(1 << 20);

void write_and_read_all_kinds(benchmark::State& state)
{
    all_kinds a;
    a.name = "name";
    a.numbers = {1, 2, 3, 4};
    a.words = {"w", "x"};
    a.points = {{1, 2}, {3, 4}};
    a.names = {{1, "one"}, {2, "two"}};
    const trel::srl_bin_node_class& s = srl_of<all_kinds>();
    for (auto _ : state) {
        // Unlike in read_container, the body is written inside the loop, so each round times one
        // write and one read.
        const std::string body = body_of(s, &a);
        all_kinds back;
        read_all(s, body, &back);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(write_and_read_all_kinds);

// Times pulling key alone out of a finished body, without reading the rest into an object. T needs
// a member named "key" of type int, since the result goes into an int.
template <class T>
void extract_key(benchmark::State& state)
{
    T object;
    const trel::srl_bin_node_class& s = srl_of<T>();
    const std::string body = body_of(s, &object);
    // Looked up once, outside the loop, so that finding the node by name is not measured.
    const trel::srl_bin_node* key = *s.get_node("key").begin();
    for (auto _ : state) {
        int v = 0;
        s.extract(key, body.data(), body.size(), &v, 0);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK_TEMPLATE(extract_key, after_fixed);
BENCHMARK_TEMPLATE(extract_key, after_dynamic);

} // namespace
