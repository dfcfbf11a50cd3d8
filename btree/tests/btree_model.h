#pragma once
// The tree against a std::multiset of the same pairs: a million random inserts
// and erases per run, with integer and string keys, with the default cache and
// with a cache small enough to evict all the time. After every batch the
// whole structure is checked and the tree's order compared with the model's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "btree/tests/btree_test_support.h"
#include "testing/temp_dir.h"

namespace trel::btree_test {

constexpr std::uint64_t operations = 1'000'000;
constexpr std::uint64_t batch = 50'000;

// Share of inserts in batch b: growth, a long shrink, growth again, and at
// the end erases only, down to an empty tree.
inline double insert_share(std::uint64_t b) {
    static const double shares[20] = {0.9, 0.8, 0.8, 0.7, 0.7, 0.6, 0.6, 0.3, 0.2, 0.2,
                                      0.2, 0.3, 0.7, 0.7, 0.6, 0.5, 0.5, 0.4, 0.0, 0.0};
    return shares[b % 20];
}

template <class Tree, class KeyGen>
void run_model(std::uint64_t cache, KeyGen next_key, std::uint64_t seed) {
    using value_type = typename Tree::value_type;
    using K = typename Tree::key_type;
    trel::testkit::temp_dir tmp;
    unbuffered_file f{filepath(tmp / "m.fix")};
    Tree tree(f, cache, {}, {}, [] {});
    std::multiset<value_type, cmpkv<K>> model;
    std::vector<value_type> present;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coin(0, 1);
    std::uint64_t max_size = 0, max_height = 0;

    for (std::uint64_t b = 0; b < operations / batch; ++b) {
        const double share = insert_share(b);
        for (std::uint64_t op = 0; op < batch; ++op) {
            double c = coin(rng);
            if (present.empty() ? share > 0 : c < share) {
                // Ids with the high bit set check the unsigned order of ids.
                value_type p{next_key(rng), obj_id(rng() % 4096 + (rng() & 1 ? 0x8000000000000000ull : 0))};
                tree.insert(p);
                model.insert(p);
                present.push_back(p);
            } else if (present.empty() || c > 0.98) {
                value_type absent{next_key(rng), obj_id(1'000'000 + rng() % 1000)};
                ASSERT_FALSE(tree.erase(absent));
            } else {
                std::size_t i = rng() % present.size();
                value_type p = present[i];
                present[i] = present.back();
                present.pop_back();
                ASSERT_TRUE(tree.erase(p));
                model.erase(model.find(p));
            }
        }
        SCOPED_TRACE(::testing::Message() << "after batch " << b);
        shape s;
        ASSERT_EQ(check_structure(tree, &s), "");
        ASSERT_EQ(tree.size(), model.size());
        ASSERT_LE(tree.cache_used(), tree.cache_capacity());
        max_size = std::max<std::uint64_t>(max_size, model.size());
        max_height = std::max(max_height, s.height);
        auto it = tree.begin();
        for (const auto& p : model) {
            ASSERT_NE(it, tree.end());
            ASSERT_FALSE(cmpkv<K>{}(*it, p) || cmpkv<K>{}(p, *it));
            ++it;
        }
        ASSERT_EQ(it, tree.end());
        for (int q = 0; q < 200; ++q) {
            K key = next_key(rng);
            auto lo = model.lower_bound(value_type{key, obj_id(0)});
            auto tl = tree.lower_bound(key);
            ASSERT_EQ(tl == tree.end(), lo == model.end());
            if (lo != model.end()) {
                ASSERT_FALSE(cmpkv<K>{}(*tl, *lo) || cmpkv<K>{}(*lo, *tl));
            }
        }
    }
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_GE(max_height, 3u) << "the run never reached three levels";
    ::testing::Test::RecordProperty("largest_size", static_cast<int>(max_size));
    if (cache < 100) {
        EXPECT_GT(static_cast<std::streamoff>(f.size()), 0) << "the small cache never evicted";
    }
}

inline int int_key(std::mt19937_64& rng) { return static_cast<int>(rng() % 40000) - 20000; }

// Short strings from a few letters and high bytes, some longer than 16
// characters so that they share a key with others.
inline str_key string_key(std::mt19937_64& rng) {
    static const char letters[] = {'a', 'b', 'c', '\x7f', '\x80', '\xfe'};
    std::size_t n = rng() % 21;
    std::string s(n, 'a');
    for (auto& ch : s)
        ch = letters[rng() % (rng() % 8 == 0 ? 6 : 3)];
    if (n > 16)
        s.replace(0, 10, "prefix-key");
    return str_key(s);
}

} // namespace trel::btree_test
