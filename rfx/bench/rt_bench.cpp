// Run-time objects: making, filling and destroying an object of a described
// class with 50 members; walking a run-time sequence by index, which must
// take time linear in its length (each item is reached directly, not by
// stepping from the first).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "trel/rfx.h"

namespace {

using namespace trel;

// A multiple of 5, so each of the five member kinds occurs ten times.
constexpr int member_count = 50;

// 50 members: ints, doubles, strings, sequences of ints and maps of string
// to int, in turn.
const char* member_type(int i)
{
    // The order is tied to the switch on i % 5 in BM_instance_create_fill_destroy: m0 is an int,
    // m3 a sequence, m4 a map, m5 an int again. Changing one means changing the other.
    static const char* const types[] = {"trel::sint32", "trel::double", "trel::string",
                                        "trel::sequence<trel::sint32>", "trel::map<trel::string, trel::sint32>"};
    return types[i % 5];
}

struct wide_class {
    // Declared before layout, so it is destroyed after the layout that was created from it.
    type_desc_set set;
    std::unique_ptr<ext_node_object> layout;
    // Borrowed pointers to nodes reached through layout, valid only while layout lives.
    std::vector<const ext_node*> members;

    wide_class()
    {
        // The sequence and map descriptions carry the exact spellings that member_type() returns,
        // as the members name their types by string.
        set.add(std::make_unique<type_desc_sequence>("trel::sequence<trel::sint32>", "trel::sint32"));
        set.add(std::make_unique<type_desc_map>("trel::map<trel::string, trel::sint32>", "trel::string", "trel::sint32"));
        auto c = std::make_unique<type_desc_class>("bench::wide", cls_version(0));
        for (int i = 0; i < member_count; ++i)
            c->add_member(std::make_unique<class_member>(member_type(i), mbr_id(fmt::format("m{}", i))));
        set.add(std::move(c));
        layout.reset(set.find_class("bench::wide")->create_ext_node(set));
        // The fill loop treats members[i] as kind i % 5, so it relies on this iteration yielding
        // m0, m1, m2 and so on in the order they were added.
        for (const auto& m : layout->members())
            members.push_back(m.second);
    }
};

void BM_instance_create_fill_destroy(benchmark::State& state)
{
    const wide_class w;
    const std::string text = "a value long enough to need the heap";
    for (auto _ : state) {
        // Built inside the loop, so construction, filling and the destruction at the end of each
        // pass are all timed, while the layout and text are made once outside.
        internalized_instance rt(w.layout.get(), obj_id(1), obj_version(0));
        for (int i = 0; i < member_count; ++i) {
            const internalized_instance::accessor a(w.members[i], rt);
            switch (i % 5) {
            case 0:
                a.node()->set_long(a.handle(), "42", 42);
                break;
            case 1:
                a.node()->set_double(a.handle(), "2.5", 2.5L);
                break;
            case 2:
                a.node()->set_string(a.handle(), text);
                break;
            case 3:
                // The size is set before an item is reached; of the four items only index 2 is
                // given a value here.
                a.resize(4);
                a[2].node()->set_long(a[2].handle(), "7", 7);
                break;
            default:
                // Key and value of an entry are reached separately by the same index; entry 0 is
                // left as resize() made it.
                a.resize(2);
                a.key(1).node()->set_string(a.key(1).handle(), "key");
                a.value(1).node()->set_long(a.value(1).handle(), "9", 9);
                break;
            }
        }
        benchmark::DoNotOptimize(rt.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_instance_create_fill_destroy);

void BM_sequence_walk_by_index(benchmark::State& state)
{
    const auto n = static_cast<std::uint64_t>(state.range(0));
    type_desc_set set;
    set.add(std::make_unique<type_desc_sequence>("trel::sequence<trel::sint32>", "trel::sint32"));
    auto c = std::make_unique<type_desc_class>("bench::seq", cls_version(0));
    c->add_member(std::make_unique<class_member>("trel::sequence<trel::sint32>", "v"));
    set.add(std::move(c));
    const std::unique_ptr<ext_node_object> layout(set.find_class("bench::seq")->create_ext_node(set));
    internalized_instance rt(layout.get(), obj_id(1), obj_version(0));
    const internalized_instance::accessor v = rt["v"];
    v.resize(n);
    // Item i holds i, so for n = 1000 the walk below sums to 499500.
    for (std::uint64_t i = 0; i < n; ++i)
        v[i].node()->set_long(v[i].handle(), "", static_cast<long>(i));

    for (auto _ : state) {
        // Wider than the items: at n = 100000 the sum is 4999950000, beyond 32 bits.
        long long sum = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            int x = 0;
            // A fresh accessor is made from the index for each item, which is the cost being
            // measured.
            const internalized_instance::accessor item = v[i];
            item.node()->copy_value(item.handle(), &x);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    // Gives the fit its n for 1000, 10000 and 100000 items.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_sequence_walk_by_index)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

} // namespace
