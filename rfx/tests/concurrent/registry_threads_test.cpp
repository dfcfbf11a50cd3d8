// Many threads look descriptors up while others are being made on first use.

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trel/rfx.h"

namespace rfx_test {
namespace {

// The threads find this class in two ways, by C++ type and by the string id passed to kmv_class.
// Both must lead to the one static descriptor, so the test compares addresses.
struct registered {
    int x = 0;
    static void kmv_class_init(trel::cls<registered>& c) { c.member(&registered::x, "x"); }
    static inline trel::cls<registered> kmv_class{"rfx_test::registered"};
};

constexpr std::size_t array_types = 48;
constexpr int registry_threads = 16;

// One lookup per fixed-size array type char[1] .. char[48]; none of them has
// a descriptor before this test.
template <std::size_t... I>
std::array<const trel::cls_base*, sizeof...(I)> look_up_arrays(std::index_sequence<I...>)
{
    return {&trel::cls_reg::get_cls_base<char[I + 1]>()...};
}

TEST(cls_reg_threads, lookups_while_descriptors_are_made_on_first_use)
{
    // These are sized before the threads start and each thread writes only index t, so the writes
    // need no lock. The main thread reads the results only after the joins.
    std::vector<std::array<const trel::cls_base*, array_types>> seen(registry_threads);
    std::vector<std::array<const trel::cls_base*, 3>> scalars(registry_threads);
    std::vector<std::size_t> sizes(registry_threads);
    // Holds every thread until all 16 have arrived, so that the first lookups overlap.
    std::barrier start(registry_threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < registry_threads; ++t) {
        // t is copied because the loop goes on changing it. The locals taken by reference outlive
        // the threads, which are joined below.
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            // Half the threads make the arrays first, the others read.
            if (t % 2 == 0)
                seen[t] = look_up_arrays(std::make_index_sequence<array_types>());
            for (int round = 0; round < 50; ++round) {
                EXPECT_EQ(&trel::cls_reg::get_cls<registered>(), &registered::kmv_class);
                EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("rfx_test::registered")), &registered::kmv_class);
                EXPECT_EQ(&trel::cls_reg::get_cls(typeid(trel::obj_id)), &trel::clsobj_id);
                sizes[t] = trel::cls_reg::get_classes_id().size();
            }
            scalars[t] = {&trel::cls_reg::get_cls_base<short>(), &trel::cls_reg::get_cls_base<std::wstring>(),
                          &trel::cls_reg::get_cls_base<trel::time_point>()};
            if (t % 2 == 1)
                seen[t] = look_up_arrays(std::make_index_sequence<array_types>());
        });
    }
    for (auto& th : pool)
        th.join();

    for (std::size_t n = 0; n < array_types; ++n) {
        const trel::cls_base* d = seen[0][n];
        EXPECT_EQ(d->clsid(), trel::cls_id("A" + std::to_string(n + 1) + "_c"));
        // Equal addresses show that one descriptor was made per type, whichever thread came first.
        for (int t = 1; t < registry_threads; ++t)
            EXPECT_EQ(seen[t][n], d) << "thread " << t << " array " << n + 1;
    }
    for (int t = 1; t < registry_threads; ++t)
        EXPECT_EQ(scalars[t], scalars[0]);
    EXPECT_EQ(scalars[0][0]->clsid(), trel::cls_id("trel::sint16"));
}

} // namespace
} // namespace rfx_test
