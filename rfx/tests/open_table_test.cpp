#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/containers/open_table.h"

namespace {

using trel::obj_id;
using trel::open_table;

constexpr std::uint64_t opentable_empty = ~std::uint64_t(0);

// A hash that mixes, and two that crowd keys into few homes, so that runs
// grow long, wrap around the end of the array and are cut by erasing.
struct opentable_mixing {
    std::size_t operator()(std::uint64_t k) const { return obj_id::hash_t{}(obj_id(k)); }
};
struct opentable_crowding {
    std::size_t operator()(std::uint64_t k) const { return k % 5; }
};
struct opentable_at_end {
    // Every key's home is among the last slots: runs wrap from the start.
    std::size_t operator()(std::uint64_t k) const { return ~std::size_t(0) - k % 3; }
};

struct opentable_case {
    std::string name;
    std::vector<std::uint64_t> keys; // entered in this order
    int erase_every;                 // then every n-th entered key is erased
};

std::vector<opentable_case> opentable_cases()
{
    std::vector<opentable_case> cases;
    opentable_case run{"a run from 1", {}, 3};
    for (std::uint64_t k = 1; k <= 3000; ++k)
        run.keys.push_back(k);
    cases.push_back(run);

    opentable_case scattered{"scattered keys with 0 and the empty mark", {0, opentable_empty}, 2};
    std::mt19937_64 rng(11);
    while (scattered.keys.size() < 2000)
        scattered.keys.push_back(rng() % 100000);
    cases.push_back(scattered);

    opentable_case repeated{"keys entered twice", {}, 4};
    for (std::uint64_t k = 0; k < 500; ++k) {
        repeated.keys.push_back(k * 7);
        repeated.keys.push_back(k * 7);
    }
    cases.push_back(repeated);
    return cases;
}

// Enters, erases and enters again, comparing every step's answers and the
// final contents with a std::map.
template <class Hash>
void opentable_check(const opentable_case& c)
{
    SCOPED_TRACE(c.name);
    open_table<std::uint64_t, std::uint64_t, Hash> t(opentable_empty);
    std::map<std::uint64_t, std::uint64_t> expected;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        const std::uint64_t k = c.keys[i];
        ASSERT_EQ(t.try_emplace(k, i).second, expected.try_emplace(k, i).second) << "key " << k;
    }
    for (std::size_t i = 0; i < c.keys.size(); i += std::size_t(c.erase_every)) {
        const std::uint64_t k = c.keys[i];
        ASSERT_EQ(t.erase(k), expected.erase(k) == 1) << "key " << k;
    }
    EXPECT_FALSE(t.erase(123456789)) << "a key never entered";
    // Every key still there is found with its value, every erased one is not.
    for (const std::uint64_t k : c.keys) {
        const auto it = expected.find(k);
        const std::uint64_t* found = t.find(k);
        if (it == expected.end())
            EXPECT_EQ(found, nullptr) << "erased key " << k;
        else
            EXPECT_EQ(found ? *found : opentable_empty, it->second) << "key " << k;
    }
    std::map<std::uint64_t, std::uint64_t> listed;
    t.for_each([&](std::uint64_t k, std::uint64_t v) { EXPECT_TRUE(listed.emplace(k, v).second); });
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(t.size(), expected.size());
    // Erased keys can be entered again.
    for (std::size_t i = 0; i < c.keys.size(); i += std::size_t(c.erase_every))
        EXPECT_EQ(t.try_emplace(c.keys[i], 1).second, expected.try_emplace(c.keys[i], 1).second);
    EXPECT_EQ(t.size(), expected.size());
}

TEST(open_table, agrees_with_a_map_through_entries_and_erasures)
{
    for (const opentable_case& c : opentable_cases()) {
        opentable_check<opentable_mixing>(c);
        opentable_check<opentable_crowding>(c);
        opentable_check<opentable_at_end>(c);
    }
}

TEST(open_table, reserve_and_clear_keep_what_they_should)
{
    open_table<std::uint64_t, int, opentable_crowding> t(opentable_empty);
    for (std::uint64_t k = 0; k < 40; ++k)
        t.try_emplace(k, int(k));
    t.reserve(10000);
    EXPECT_EQ(t.size(), 40u);
    for (std::uint64_t k = 0; k < 40; ++k)
        EXPECT_EQ(t.find(k) ? *t.find(k) : -1, int(k));
    t.try_emplace(opentable_empty, -7);
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.find(3), nullptr);
    EXPECT_EQ(t.find(opentable_empty), nullptr);
    EXPECT_TRUE(t.try_emplace(3, 9).second);
    EXPECT_EQ(*t.find(3), 9);
    // An entry that is there keeps its value and is handed back.
    const auto [value, entered] = t.try_emplace(3, 4);
    EXPECT_FALSE(entered);
    EXPECT_EQ(*value, 9);
}

TEST(open_table, clear_keeps_the_room_of_batches_between_small_fills)
{
    // Emptied after a batch and after a few entries, turn by turn, the table
    // keeps the batch's room; emptied of few entries time after time, it
    // lets the room go.
    open_table<std::uint64_t, int, opentable_mixing> t(opentable_empty);
    t.reserve(100000);
    const std::size_t room = t.capacity();
    for (int turn = 0; turn < 20; ++turn) {
        for (std::uint64_t k = 0; k < 50000; ++k)
            t.try_emplace(k, int(k));
        t.clear();
        t.try_emplace(7, 7);
        t.clear();
        ASSERT_EQ(t.capacity(), room) << turn;
    }
    for (int turn = 0; turn < 20 && t.capacity() == room; ++turn) {
        t.try_emplace(std::uint64_t(turn), turn);
        t.clear();
    }
    EXPECT_LT(t.capacity(), room);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_TRUE(t.try_emplace(3, 9).second);
    EXPECT_EQ(*t.find(3), 9);
}

TEST(open_table, a_place_noted_by_a_miss_is_used_only_while_the_table_is_unchanged)
{
    // Seven keys of one home make a run in a table of 16 slots, which takes
    // an eighth without growing: whatever happens between the miss and the
    // entry moves or takes the noted slot.
    using table = open_table<std::uint64_t, std::uint64_t, opentable_crowding>;
    struct between_case {
        const char* name;
        void (*change)(table&);
    };
    const between_case cases[] = {
        {"nothing", [](table&) {}},
        {"another key of the same home entered", [](table& t) { t.try_emplace(1000, 1); }},
        {"a key before it in the run erased", [](table& t) { t.erase(10); }},
        {"the table grown", [](table& t) { t.reserve(5000); }},
        {"the table emptied and filled again", [](table& t) {
             t.clear();
             for (std::uint64_t k = 0; k < 35; k += 5)
                 t.try_emplace(k, k);
         }},
        {"entries dropped by retain", [](table& t) { t.retain([](std::uint64_t& v) { return v % 2 == 0; }); }},
    };
    for (const between_case& c : cases) {
        SCOPED_TRACE(c.name);
        table t(opentable_empty);
        for (std::uint64_t k = 0; k < 35; k += 5)
            t.try_emplace(k, k);
        table::place missed;
        ASSERT_EQ(t.find(std::uint64_t(500), missed), nullptr);
        c.change(t);
        std::map<std::uint64_t, std::uint64_t> expected;
        t.for_each([&](std::uint64_t k, std::uint64_t v) { expected.emplace(k, v); });
        EXPECT_EQ(t.try_emplace(500, 77, missed).second, expected.try_emplace(500, 77).second);
        // A place is for its own key only.
        EXPECT_EQ(t.try_emplace(505, 78, missed).second, expected.try_emplace(505, 78).second);
        for (const auto& [k, v] : expected)
            EXPECT_EQ(t.find(k) ? *t.find(k) : opentable_empty, v) << "key " << k;
        EXPECT_EQ(t.size(), expected.size());
        // The key a place was noted for, found after all: nothing to enter.
        table::place found_place;
        ASSERT_NE(t.find(std::uint64_t(500), found_place), nullptr);
        EXPECT_FALSE(t.try_emplace(500, 1, found_place).second);
        EXPECT_EQ(*t.find(500), 77u);
    }
}

} // namespace
