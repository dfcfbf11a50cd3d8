// Classes are flattened on first need from connection threads: many threads
// flatten and look up the same classes at once, while flattening makes
// container descriptors on their first lookup.

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "trel/rfx.h"

namespace rfx_test {
namespace {

// Container members of types that no other test of this program looks up,
// so their descriptors are made while the threads flatten.
struct lin_item {
    short s = 0;
    std::list<std::wstring> words;
    static void kmv_class_init(trel::cls<lin_item>& c)
    {
        c.member(&lin_item::s, "s");
        c.member(&lin_item::words, "words");
    }
    static inline trel::cls<lin_item> kmv_class{"rfx_test::lin_item"};
};

struct lin_owner {
    std::map<unsigned short, std::vector<lin_item>> items;
    lin_item* first = nullptr;
    char tag[4] = {};
    static void kmv_class_init(trel::cls<lin_owner>& c)
    {
        c.member(&lin_owner::items, "items");
        c.member(&lin_owner::first, "first");
        c.member(&lin_owner::tag, "tag");
    }
    static inline trel::cls<lin_owner> kmv_class{"rfx_test::lin_owner"};
};

constexpr int threads = 12;

TEST(cls_lin_threads, one_flattening_per_class_seen_by_every_thread)
{
    std::vector<std::array<const trel::cls_lin*, 2>> seen(threads);
    std::barrier start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            trel::cls_lin_reg& reg = trel::cls_lin_reg::instance();
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                const trel::cls_base& first = t % 2 ? static_cast<const trel::cls_base&>(lin_owner::kmv_class)
                                                    : lin_item::kmv_class;
                const trel::cls_base& second = t % 2 ? static_cast<const trel::cls_base&>(lin_item::kmv_class)
                                                     : lin_owner::kmv_class;
                reg.init_cls(first);
                reg.init_cls(second);
                seen[t] = {&reg.get_cls(lin_owner::kmv_class), &reg.get_cls(lin_item::kmv_class)};
            }
        });
    }
    for (auto& th : pool)
        th.join();
    for (int t = 1; t < threads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    const trel::cls_lin& owner = *seen[0][0];
    // items, first, then the four characters of tag, in memory order.
    ASSERT_EQ(owner.fields().size(), 6u);
    EXPECT_TRUE(owner.fields()[0]->is_map());
    EXPECT_FALSE(owner.fields()[0]->has_ptr());
    EXPECT_TRUE(owner.fields()[1]->is_ptr());
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_EQ(owner.fields()[i]->name().text(), "rfx_test::lin_owner::tag");
}

} // namespace
} // namespace rfx_test
