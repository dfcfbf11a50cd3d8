/*
 * Checks a hash-style table from object ids to 64-bit numbers through insertion, lookup, filtered
 * removal, clearing and reserving. Three of the four tests run over the same key sets, built
 * afresh by one function, and store a value computed from the key, so a lookup that lands on the
 * wrong entry shows up as a wrong number. The clearing test uses its own plain run of ids. Key
 * sets must hold no duplicates, since the tests expect an insertion to make a new entry and
 * compare the table's size with the number of keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "srl/bin/id_table.h"

namespace {

using trel::id_table;
using trel::obj_id;

constexpr std::uint64_t idtable_all_ones = ~std::uint64_t(0);

// The product wraps modulo 2^64, which keeps parity: odd keys give even values and even keys odd
// ones. The retain test relies on this; key 3 gives 10, key 2 gives 7, and all ones gives 2^64 -
// 2.
std::uint64_t idtable_value_of(std::uint64_t key) { return key * 3 + 1; }

struct idtable_case {
    std::string name;
    std::vector<std::uint64_t> keys;
};

// Runs of ids, ids that share their low bits, scattered ids, and the two
// ids with a meaning of their own (0: none; all ones: the table's empty
// mark) among the others.
std::vector<idtable_case> idtable_cases()
{
    std::vector<idtable_case> cases;
    idtable_case run{"a run from 1", {}};
    for (std::uint64_t k = 1; k <= 5000; ++k)
        run.keys.push_back(k);
    cases.push_back(run);

    // The three parts occupy separate bits, as k stays below 2^18, so the 8 * 700 = 5600 keys are
    // distinct.
    idtable_case blocks{"runs in several id blocks", {}};
    for (std::uint64_t block = 0; block < 8; ++block)
        for (std::uint64_t k = 0; k < 700; ++k)
            blocks.keys.push_back((block << 56) | (std::uint64_t(0x2A) << 18) | k);
    cases.push_back(blocks);

    idtable_case strided{"ids that differ only above bit 20", {}};
    for (std::uint64_t k = 1; k <= 3000; ++k)
        strided.keys.push_back(k << 20);
    cases.push_back(strided);

    idtable_case scattered{"scattered ids with 0 and all ones", {0, idtable_all_ones}};
    std::mt19937_64 rng(7);
    // Seeded with the two special ids so that a random draw equal to either cannot enter the list
    // twice.
    std::set<std::uint64_t> seen{0, idtable_all_ones};
    while (scattered.keys.size() < 4000)
        if (const std::uint64_t k = rng(); seen.insert(k).second)
            scattered.keys.push_back(k);
    cases.push_back(scattered);
    return cases;
}

TEST(id_table, finds_every_id_put_in_and_no_other)
{
    for (const idtable_case& c : idtable_cases()) {
        id_table<std::uint64_t> t;
        for (std::uint64_t k : c.keys) {
            const auto [value, made] = t.try_emplace(obj_id(k));
            ASSERT_TRUE(made) << c.name << ": " << k;
            // A new entry starts at zero, before anything is assigned to it.
            EXPECT_EQ(*value, 0u) << c.name;
            *value = idtable_value_of(k);
        }
        EXPECT_EQ(t.size(), c.keys.size()) << c.name;
        const std::set<std::uint64_t> present(c.keys.begin(), c.keys.end());
        for (std::uint64_t k : c.keys) {
            const std::uint64_t* v = t.find(obj_id(k));
            ASSERT_NE(v, nullptr) << c.name << ": " << k;
            EXPECT_EQ(*v, idtable_value_of(k)) << c.name << ": " << k;
            // A second emplace finds the entry, untouched.
            const auto [again, made] = t.try_emplace(obj_id(k));
            EXPECT_FALSE(made) << c.name;
            // Compares addresses, not values: emplacing a key already present must not move its
            // entry.
            EXPECT_EQ(again, v) << c.name;
            // Neighbours that were not put in are not found.
            for (std::uint64_t n : {k + 1, k - 1, k ^ (std::uint64_t(1) << 40)}) {
                // Neighbours can be present themselves, as in a run, where 2 follows 1. The
                // arithmetic also wraps: all ones plus 1 is 0, and 0 minus 1 is all ones, both
                // present in the scattered set.
                if (!present.contains(n)) {
                    EXPECT_EQ(t.find(obj_id(n)), nullptr) << c.name << ": " << n;
                }
            }
        }
        EXPECT_EQ(t.size(), c.keys.size()) << c.name;
    }
}

TEST(id_table, retain_drops_and_changes_entries)
{
    for (const idtable_case& c : idtable_cases()) {
        id_table<std::uint64_t> t;
        for (std::uint64_t k : c.keys)
            t[obj_id(k)] = idtable_value_of(k);
        // Keeps the entries whose value is even, halving them.
        std::size_t kept = 0;
        for (std::uint64_t k : c.keys)
            kept += idtable_value_of(k) % 2 == 0;
        // The callback sees only the value, by reference, so halving it changes the stored entry:
        // key 3 goes from 10 to 5, key 2 with 7 is dropped. In the strided set every key is even,
        // so this empties the table.
        t.retain([](std::uint64_t& v) {
            if (v % 2 != 0)
                return false;
            v /= 2;
            return true;
        });
        EXPECT_EQ(t.size(), kept) << c.name;
        for (std::uint64_t k : c.keys) {
            const std::uint64_t* v = t.find(obj_id(k));
            if (idtable_value_of(k) % 2 == 0) {
                ASSERT_NE(v, nullptr) << c.name << ": " << k;
                EXPECT_EQ(*v, idtable_value_of(k) / 2) << c.name << ": " << k;
            } else {
                EXPECT_EQ(v, nullptr) << c.name << ": " << k;
            }
        }
        // What was dropped can be put in again.
        for (std::uint64_t k : c.keys) {
            if (idtable_value_of(k) % 2 != 0) {
                EXPECT_TRUE(t.try_emplace(obj_id(k)).second) << c.name << ": " << k;
            }
        }
        EXPECT_EQ(t.size(), c.keys.size()) << c.name;
    }
}

TEST(id_table, clear_empties_and_the_table_serves_again)
{
    id_table<std::uint64_t> t;
    for (std::uint64_t k = 0; k < 20000; ++k)
        t[obj_id(k)] = k + 1;
    t[obj_id(idtable_all_ones)] = 5;
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.find(obj_id(0)), nullptr);
    EXPECT_EQ(t.find(obj_id(19999)), nullptr);
    EXPECT_EQ(t.find(obj_id(idtable_all_ones)), nullptr);
    // Filled again with few entries, then cleared while nearly empty (which
    // gives its room back), it still works.
    for (std::uint64_t k = 100; k < 110; ++k)
        EXPECT_TRUE(t.try_emplace(obj_id(k)).second);
    t.clear();
    EXPECT_EQ(t.find(obj_id(105)), nullptr);
    t[obj_id(7)] = 70;
    ASSERT_NE(t.find(obj_id(7)), nullptr);
    EXPECT_EQ(*t.find(obj_id(7)), 70u);
    EXPECT_EQ(t.size(), 1u);
}

} // namespace

namespace {

// Room made ahead, on an empty table and on one holding entries, keeps every
// entry findable and takes the reserved entries without losing any.
TEST(id_table, reserve_keeps_entries_and_takes_the_reserved_ones)
{
    for (const idtable_case& c : idtable_cases()) {
        id_table<std::uint64_t> t;
        const std::size_t half = c.keys.size() / 2;
        t.reserve(half);
        for (std::size_t i = 0; i < half; ++i)
            t[obj_id(c.keys[i])] = idtable_value_of(c.keys[i]);
        // Passes the number of keys still to come, not the total, while the first half is already
        // stored. In the scattered set that half includes 0 and all ones, so both must survive
        // this call.
        t.reserve(c.keys.size() - half);
        t.reserve(0);
        for (std::size_t i = half; i < c.keys.size(); ++i)
            EXPECT_TRUE(t.try_emplace(obj_id(c.keys[i])).second) << c.name;
        EXPECT_EQ(t.size(), c.keys.size()) << c.name;
        // Only the first half has its values checked; the second was emplaced without assigning
        // any.
        for (std::size_t i = 0; i < half; ++i) {
            const std::uint64_t* v = t.find(obj_id(c.keys[i]));
            ASSERT_NE(v, nullptr) << c.name << ": " << c.keys[i];
            EXPECT_EQ(*v, idtable_value_of(c.keys[i])) << c.name;
        }
    }
}

} // namespace
