// A tree of a million pairs written back, opened again read-only, checked
// block by block and asked for bounds like the sorted pairs.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "btree/tests/btree_test_support.h"
#include "testing/temp_dir.h"

namespace trel::btree_test {
namespace {

// A million pairs written back and read again answer bounds as the sorted pairs do.
TEST(BtreeModel, MillionPairsReopenedAnswerBounds) {
    trel::testkit::temp_dir tmp;
    std::string path = tmp / "big.fix";
    std::mt19937_64 rng(9);
    std::vector<long_tree::value_type> pairs(1'000'000);
    for (auto& p : pairs)
        p = {static_cast<long>(rng() % 400'000'000) - 200'000'000, obj_id(rng())};
    {
        // The writing tree and its file end with this scope, tree first, so the bytes read below
        // come from a file no longer in use here.
        unbuffered_file f{filepath(path)};
        long_tree t(f, 1000, {}, {}, [] {});
        for (const auto& p : pairs)
            t.insert(p);
        t.swapout_all();
    }
    // Sorts by key and then by unsigned id, so pairs sharing a key can be compared one for one
    // with the tree's.
    std::sort(pairs.begin(), pairs.end(), cmpkv<long>{});
    std::string bytes = file_bytes(path);
    EXPECT_EQ(word_at(bytes, 0), word_at(bytes, 8));

    unbuffered_file f{filepath(path)};
    long_tree t(f, 1000, {}, {}, [] {}, btree_access::read_only);
    EXPECT_TRUE(t.header_consistent());
    EXPECT_EQ(t.size(), 1'000'000u);
    EXPECT_EQ(t.root()->block, t.root_block());
    EXPECT_EQ(t.block_count(), word_at(bytes, 32));
    shape s;
    ASSERT_EQ(check_structure(t, &s), "");
    // Four levels at half fill (84 pairs a block, 85 children) need at least 2 * 85^3 - 1 =
    // 1,228,249 pairs, more than the million here.
    EXPECT_LE(s.height, 3u);
    auto same = [&](long_tree::iterator it, std::vector<long_tree::value_type>::iterator m) {
        // An end iterator must not be dereferenced, so the ends are matched before the pairs.
        if (m == pairs.end())
            return it == t.end();
        return it != t.end() && it->first == m->first && it->second == m->second;
    };
    for (int q = 0; q < 100'000; ++q) {
        // Odd rounds ask for a stored key. Even rounds draw from -200,000,001 to 200,000,000, one
        // past each end of the inserted range, so both bounds also meet the ends.
        long key = q % 2 ? pairs[rng() % pairs.size()].first
                         : static_cast<long>(rng() % 400'000'002) - 200'000'001;
        auto lo = std::lower_bound(pairs.begin(), pairs.end(), key,
                                   [](const auto& p, long k) { return p.first < k; });
        auto hi = std::upper_bound(pairs.begin(), pairs.end(), key,
                                   [](long k, const auto& p) { return k < p.first; });
        ASSERT_TRUE(same(t.lower_bound(key), lo)) << key;
        ASSERT_TRUE(same(t.upper_bound(key), hi)) << key;
    }
}

} // namespace
} // namespace trel::btree_test
