// The tree's operations at the places where block layouts change: the first
// split, borrowing, merging, root shrink, the successor of an inner pair,
// many equal keys and the ends of the bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "btree/tests/btree_test_support.h"
#include "testing/temp_dir.h"

namespace trel::btree_test {
namespace {

// Both ends are included, so range(1, 84) holds 84 numbers. The caller keeps to at or above from -
// 1, since a smaller value makes the size negative and the cast turns it into a huge one.
std::vector<int> range(int from, int to) {
    std::vector<int> v(static_cast<std::size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// The id repeats the key, so a pair can be rebuilt from its key alone; erase_key depends on this.
void insert_keys(int_tree& t, const std::vector<int>& keys) {
    for (int k : keys)
        t.insert({k, obj_id(static_cast<std::uint64_t>(k))});
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper only, and the
// calling case runs on.
void erase_key(int_tree& t, int k) {
    ASSERT_TRUE(t.erase({k, obj_id(static_cast<std::uint64_t>(k))})) << k;
}

std::vector<int> keys_of(const std::vector<int_tree::value_type>& pairs) {
    std::vector<int> v;
    for (auto& p : pairs)
        v.push_back(p.first);
    return v;
}

// Takes out the first occurrence of a number. It has to be present, because erasing the end
// iterator is undefined.
std::vector<int> without(std::vector<int> v, std::initializer_list<int> gone) {
    for (int g : gone)
        v.erase(std::find(v.begin(), v.end(), g));
    return v;
}

// Ascending keys 1..254 give three leaves of 84 each: blocks 0 (1..84),
// 1 (86..169) and 3 (171..254) under root block 2 with separators 85 and 170.
void three_leaves(int_tree& t) {
    // 254 is the smallest count that splits twice: after the first split the right leaf starts at
    // 86 and is full with 86..253, which is 168 pairs, so 254 overflows it and 170 moves up.
    insert_keys(t, range(1, 254));
    ASSERT_EQ(t.root_block(), 2u);
    ASSERT_EQ(block_keys(t, 2), (std::vector<int>{85, 170}));
    ASSERT_EQ(t.read_record(2).children[2], 3u);
}

// One row of the table: run gets a tree over a new, empty file, and name labels its failures.
struct edge_case {
    const char* name;
    std::function<void(int_tree&)> run;
};

// The expected block numbers hold only because a case starts from an empty tree whose root is
// block 0; a split then takes the next numbers in turn.
const edge_case cases[] = {
    {"the 169th pair splits the root leaf into blocks 0 and 1 under root 2",
     [](int_tree& t) {
         insert_keys(t, range(1, 168));
         EXPECT_EQ(t.block_count(), 1u);
         EXPECT_EQ(t.read_record(0).count, 168u);
         insert_keys(t, {169});
         EXPECT_EQ(t.block_count(), 3u);
         EXPECT_EQ(t.root_block(), 2u);
         // 169 pairs divide into 84, one separator and 84, so 85 leaves the leaves and is stored
         // in the root alone.
         EXPECT_EQ(block_keys(t, 0), range(1, 84));
         EXPECT_EQ(block_keys(t, 1), range(86, 169));
         auto root = t.read_record(2);
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{85});
         EXPECT_EQ(root.children[0], 0u);
         EXPECT_EQ(root.children[1], 1u);
         // Both halves have to name the new root as parent, the old block 0 included, which had
         // none before.
         EXPECT_EQ(t.read_record(0).parent, 2u);
         EXPECT_EQ(t.read_record(1).parent, 2u);
     }},
    {"a new pair in the lower half of a full leaf stays in the old block",
     [](int_tree& t) {
         // Keys 2..169 fill block 0 with 168 pairs. Adding 1 makes the same 169 keys as an
         // ascending fill, so the middle one is again 85.
         insert_keys(t, range(2, 169));
         insert_keys(t, {1});
         EXPECT_EQ(block_keys(t, 0), range(1, 84));
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{85});
     }},
    {"a leaf at 83 borrows the right sibling's first pair through the parent",
     [](int_tree& t) {
         insert_keys(t, range(1, 170)); // leaves 1..84 | 86..170
         erase_key(t, 10);
         // The left leaf drops to 83 while the right one has 85 and can spare a pair. The
         // separator 85 comes down and 86 takes its place, leaving 84 on both sides.
         EXPECT_EQ(block_keys(t, 0), without(range(1, 85), {10}));
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{86});
         EXPECT_EQ(block_keys(t, 1), range(87, 170));
     }},
    {"the last leaf at 83 borrows the left sibling's last pair",
     [](int_tree& t) {
         insert_keys(t, range(1, 169));
         insert_keys(t, {0}); // left leaf 0..84 (85 pairs), right 86..169 (84)
         // The mirror case: this leaf has no right sibling, so 85 comes down into it and 84 goes
         // up from the left leaf.
         erase_key(t, 100);
         EXPECT_EQ(block_keys(t, 0), range(0, 83));
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{84});
         EXPECT_EQ(block_keys(t, 1), without(range(85, 169), {100}));
     }},
    {"two leaves of 83 and 84 merge into the right one and the root shrinks to it",
     [](int_tree& t) {
         insert_keys(t, range(1, 169));
         erase_key(t, 1);
         // Neither leaf can lend, so 83 pairs, the separator and 84 pairs make exactly 168, one
         // full block. The root is left without pairs and the merged block 1 replaces it.
         EXPECT_EQ(t.root_block(), 1u);
         EXPECT_TRUE(t.header_dirty());
         auto r = t.read_record(1);
         EXPECT_EQ(r.count, 168u);
         EXPECT_EQ(r.parent, int_tree::no_block);
         EXPECT_TRUE(r.leaf());
         EXPECT_EQ(block_keys(t, 1), range(2, 169));
         shape s;
         EXPECT_EQ(check_structure(t, &s), "");
         EXPECT_EQ(s.height, 1u);
     }},
    {"a middle leaf at 83 merges with its right sibling",
     [](int_tree& t) {
         three_leaves(t);
         erase_key(t, 100);
         // The middle leaf has 83 pairs left and both neighbours only 84, so borrowing is
         // impossible. Separator 170 goes down into the merged block, and block 3 moves to child
         // position 1.
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{85});
         EXPECT_EQ(t.read_record(2).children[1], 3u);
         auto merged = without(range(86, 254), {100});
         EXPECT_EQ(block_keys(t, 3), merged);
         EXPECT_EQ(merged.size(), 168u);
     }},
    {"the last leaf at 83 merges into its left sibling's place",
     [](int_tree& t) {
         three_leaves(t);
         erase_key(t, 200);
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{85});
         auto root = t.read_record(2);
         EXPECT_EQ(root.children[0], 0u);
         // The surviving block is the right one, 3, although the merge is with the left sibling;
         // it takes over the child slot that block 1 had.
         EXPECT_EQ(root.children[1], 3u);
         EXPECT_EQ(block_keys(t, 3), without(range(86, 254), {200}));
     }},
    {"erasing an inner pair moves its successor up",
     [](int_tree& t) {
         three_leaves(t);
         erase_key(t, 85);
         // Taking 86 out of the middle leaf leaves 87..169, 83 pairs, so the erase goes on to a
         // merge: 83 pairs, separator 170 and 84 pairs fill block 3.
         EXPECT_EQ(block_keys(t, 2), std::vector<int>{86});
         EXPECT_EQ(block_keys(t, 3), range(87, 254));
     }},
    {"an absent pair with a present key is not found and nothing changes",
     [](int_tree& t) {
         three_leaves(t);
         // The three misses end in different places: inside the first leaf, just before separator
         // 85, and past the last pair of the tree.
         EXPECT_FALSE(t.erase({84, obj_id(999)}));
         EXPECT_FALSE(t.erase({85, obj_id(84)}));
         EXPECT_FALSE(t.erase({254, obj_id(255)}));
         EXPECT_EQ(t.size(), 254u);
         EXPECT_EQ(keys_of(all_pairs(t)), range(1, 254));
     }},
    {"300 equal keys: lower_bound stands on the smallest id, the walk to upper_bound yields all",
     [](int_tree& t) {
         std::vector<std::uint64_t> ids(300);
         std::iota(ids.begin(), ids.end(), 1);
         std::shuffle(ids.begin(), ids.end(), std::mt19937_64(7));
         // Key 100 is left out here, and 99 is stored twice with ids 5099 and 5100, so the 300
         // equal keys added next have neighbours on both sides.
         for (int k : range(0, 200))
             t.insert({k == 100 ? 99 : k, obj_id(5000u + static_cast<std::uint64_t>(k))});
         for (auto id : ids)
             t.insert({100, obj_id(id)});
         auto it = t.lower_bound(100);
         auto last = t.upper_bound(100);
         ASSERT_NE(it, t.end());
         EXPECT_EQ(it->second, obj_id(1));
         std::uint64_t expect = 1;
         for (; it != last; ++it) {
             EXPECT_EQ(it->first, 100);
             EXPECT_EQ(it->second, obj_id(expect++));
         }
         // The counter starts at 1 and rises once per pair, so 301 proves that 300 pairs came out,
         // with ids in ascending order.
         EXPECT_EQ(expect, 301u);
         ASSERT_NE(last, t.end());
         EXPECT_EQ(last->first, 101);
         shape s;
         EXPECT_EQ(check_structure(t, &s), "");
         EXPECT_GE(s.blocks, 3u);
     }},
    {"500 equal keys erased one by one in random order leave the other keys",
     [](int_tree& t) {
         std::vector<std::uint64_t> ids(500);
         std::iota(ids.begin(), ids.end(), 1);
         for (auto id : ids)
             t.insert({7, obj_id(id)});
         insert_keys(t, {6, 8});
         std::shuffle(ids.begin(), ids.end(), std::mt19937_64(11));
         for (auto id : ids)
             ASSERT_TRUE(t.erase({7, obj_id(id)}));
         EXPECT_EQ(keys_of(all_pairs(t)), (std::vector<int>{6, 8}));
         // With no 7 left, the bound has to land on the next greater key.
         EXPECT_EQ(t.lower_bound(7)->first, 8);
         EXPECT_EQ(check_structure(t), "");
     }},
    {"500 copies of one pair split blocks whose parent holds the same pair",
     [](int_tree& t) {
         insert_keys(t, {1, 9});
         // Insert accepts a pair that is already there. After a split the separator equals pairs
         // on either side of it, so an erase has to find one copy and remove only that one.
         for (int i = 0; i < 500; ++i)
             t.insert({5, obj_id(5)});
         ASSERT_EQ(check_structure(t), "");
         EXPECT_EQ(all_pairs(t).size(), 502u);
         for (int i = 0; i < 500; ++i)
             ASSERT_TRUE(t.erase({5, obj_id(5)})) << i;
         EXPECT_FALSE(t.erase({5, obj_id(5)}));
         EXPECT_EQ(keys_of(all_pairs(t)), (std::vector<int>{1, 9}));
     }},
    {"bounds beyond the greatest key are the end",
     [](int_tree& t) {
         three_leaves(t);
         EXPECT_EQ(t.upper_bound(254), t.end());
         EXPECT_EQ(t.lower_bound(255), t.end());
         EXPECT_EQ(t.lower_bound(254)->first, 254);
         EXPECT_EQ(t.lower_bound(-5)->first, 1);
         // 84 is the last pair of its leaf, so the next one is found in the parent and not in a
         // leaf.
         EXPECT_EQ(t.upper_bound(84)->first, 85); // a separator
         EXPECT_EQ(t.lower_bound(170)->first, 170);
     }},
    {"an empty tree iterates as the end at once; one leaf yields its pairs in order",
     [](int_tree& t) {
         EXPECT_EQ(t.begin(), t.end());
         EXPECT_EQ(t.lower_bound(0), t.end());
         insert_keys(t, {3, 1, 2});
         EXPECT_EQ(keys_of(all_pairs(t)), (std::vector<int>{1, 2, 3}));
         for (int k : {1, 2, 3})
             erase_key(t, k);
         EXPECT_EQ(t.begin(), t.end());
         EXPECT_EQ(check_structure(t), "");
     }},
    {"a tree grown to three levels and emptied again ends as one empty leaf",
     [](int_tree& t) {
         std::vector<int> keys = range(1, 40000);
         std::shuffle(keys.begin(), keys.end(), std::mt19937_64(3));
         insert_keys(t, keys);
         shape s;
         ASSERT_EQ(check_structure(t, &s), "");
         // Two levels hold at most 168 separators and 169 full leaves, 28560 pairs, so 40000 need
         // a third. A fourth would take over a million at minimum fill, so the height does not
         // depend on the shuffle.
         EXPECT_EQ(s.height, 3u);
         EXPECT_EQ(keys_of(all_pairs(t)), range(1, 40000));
         std::shuffle(keys.begin(), keys.end(), std::mt19937_64(4));
         for (int k : keys)
             erase_key(t, k);
         ASSERT_EQ(check_structure(t, &s), "");
         EXPECT_EQ(s.height, 1u);
         EXPECT_EQ(t.size(), 0u);
         EXPECT_EQ(t.begin(), t.end());
     }},
};

TEST(BtreeEdgeCases, Table) {
    // Declaration order matters: the tree is destroyed first, while its file and directory still
    // exist. A failed ASSERT inside a case leaves only that case's function, so the structure
    // check and the later cases still run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trel::testkit::temp_dir tmp;
        unbuffered_file f(filepath(tmp / "t.fix"));
        int_tree t(f, int_tree::default_cache_capacity, {}, {}, [] {});
        c.run(t);
        EXPECT_EQ(check_structure(t), "");
    }
}

TEST(BtreeEdgeCases, FixStringTreeSplitsAtThe127thPair) {
    trel::testkit::temp_dir tmp;
    unbuffered_file f(filepath(tmp / "s.fix"));
    string_tree t(f, 1000, {}, {}, [] {});
    // Zero padding makes text order equal number order. The 127 keys split into 63, one and 63,
    // and counting from 0 the middle one is k063.
    for (int i = 0; i < 127; ++i)
        t.insert({str_key(fmt::format("k{:03}", i)), obj_id(1)});
    EXPECT_EQ(t.root_block(), 2u);
    EXPECT_EQ(t.read_record(0).count, 63u);
    EXPECT_EQ(t.read_record(1).count, 63u);
    EXPECT_EQ(block_keys(t, 2), std::vector<str_key>{str_key(std::string("k063"))});
}

} // namespace
} // namespace trel::btree_test

namespace trel::btree_test {
namespace {

// The block-level steps a bottom-up build uses: new blocks filled in place,
// linked by hand and made the root; the result is an ordinary tree.
TEST(BtreeEdgeCases, ATreeBuiltBottomUpIsAnOrdinaryTree) {
    // The directory lives outside the inner scope, so the file outlasts the first tree and the
    // second one has to read everything back from it.
    trel::testkit::temp_dir tmp;
    std::string path = tmp / "b.fix";
    {
        unbuffered_file f{filepath(path)};
        int_tree t(f, 1000, {}, {}, [] {});
        std::vector<int_tree::holder*> leaves;
        int key = 0;
        for (int l = 0; l < 3; ++l) {
            auto* leaf = t.newchild();
            // The count doubles as the write position. 120 pairs lie between the minimum of 84 and
            // the 168 a block holds, so the leaves are valid without rebalancing.
            for (; leaf->rec.count < 120; ++leaf->rec.count, ++key)
                leaf->rec.items[leaf->rec.count] = {key, obj_id(1)};
            leaves.push_back(leaf);
        }
        auto* top = t.newchild();
        for (std::uint64_t i = 0; i < leaves.size(); ++i) {
            auto* leaf = leaves[i];
            // Keys 119 and 239 move up, leaving leaves of 119, 119 and 120 pairs. The last leaf
            // keeps all of its pairs, because three children need only two separators.
            if (i + 1 < leaves.size()) // the last pair of a leaf moves up as separator
                top->rec.items[top->rec.count++] = leaf->rec.items[--leaf->rec.count];
            top->rec.children[i] = leaf->block;
            leaf->rec.parent = top->block;
        }
        // key has reached 360 by now, the number of pairs in the tree with the two separators
        // included.
        t.set_root(top, static_cast<std::uint64_t>(key));
        t.unpin_all();
        EXPECT_EQ(t.root_block(), 4u); // block 0 is the empty file's first root
        t.swapout_all();
    }
    unbuffered_file f{filepath(path)};
    int_tree t(f, 1000, {}, {}, [] {});
    EXPECT_EQ(check_structure(t), "");
    EXPECT_EQ(keys_of(all_pairs(t)), range(0, 359));
    // Neither change alters the layout: the last leaf grows to 121 pairs and the first shrinks to
    // 118.
    t.insert({1000, obj_id(1)});
    EXPECT_TRUE(t.erase({5, obj_id(1)}));
    EXPECT_EQ(check_structure(t), "");
}

} // namespace
} // namespace trel::btree_test
