// The options of a field index that act on its set, and the default options
// every new field index starts from, taken by several threads at once.

#include <gtest/gtest.h>

#include <thread>

#include "catalogue/index_options.h"
#include "index/FIxSetOptions.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace {

using namespace trel;

TEST(FIxSetOptions, CacheSizeSizesTheBlockCache)
{
    loaded_set<int> s;
    struct row {
        const char* what;
        std::function<void(option_set&)> change;
        std::uint64_t capacity;
    };
    const row rows[] = {
        {"the defaults", [](option_set&) {}, 1000},
        {"a smaller cache", [](option_set& o) { o.add(option("cache_size", 64)); }, 64},
        {"no cache size", [](option_set& o) { o.erase("cache_size"); }, 64},
        {"a larger cache", [](option_set& o) { o.add(option("cache_size", 5000)); }, 5000},
        {"zero blocks", [](option_set& o) { o.add(option("cache_size", 0)); }, 5000},
        {"a negative count", [](option_set& o) { o.add(option("cache_size", -3)); }, 5000},
        {"a text", [](option_set& o) { o.add(option("cache_size", std::string("64"))); }, 5000},
    };
    for (const row& r : rows) {
        option_set options = index_options::default_field_index_options();
        r.change(options);
        fix_apply_options(s.set, options);
        EXPECT_EQ(s.set.cache_capacity(), r.capacity) << r.what;
    }
    // A set without a file yet is left alone.
    FIxSet<int> unloaded;
    fix_apply_options(unloaded, index_options::default_field_index_options());
    EXPECT_EQ(unloaded.cache_capacity(), 0u);
}

// Threads of several connections take the default options at once; each
// gets a set of its own.
TEST(FIxSetOptions, DefaultOptionsAreCopiesForEveryThread)
{
    constexpr int threads = 8;
    std::vector<std::string> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &seen] {
            for (int i = 0; i < 200; ++i) {
                option_set mine = index_options::default_field_index_options();
                mine.erase("cache_size");
                mine.add(option("update_order", t));
                std::string keys;
                for (const auto& [key, o] : mine)
                    keys += key + "=" + o.value()->str() + " ";
                seen[std::size_t(t)] = keys;
            }
        });
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(seen[std::size_t(t)], "update_buffer_limit=1000 update_order=" + std::to_string(t) + " ");
    std::string keys;
    for (const auto& [key, o] : index_options::default_field_index_options())
        keys += key + "=" + o.value()->str() + " ";
    EXPECT_EQ(keys, "cache_size=1000 update_buffer_limit=1000 update_order=2 ");
}

} // namespace
} // namespace fixtest
