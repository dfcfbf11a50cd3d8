// Index files of any content at the open of a database: a type-index or
// field-index file cut short, torn in the middle of a block, with wrong
// parent links, wrong counts, wrong header words, random bytes, or missing
// altogether. The database opens every time, answers every query as its
// stored objects do, logs one line naming the file it does not use, and
// trusts the file it rebuilt in its place at the next open. The damages
// come from a generator whose seed is printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/option.h"
#include "index/FIxSetBase.h"
#include "index/FieldIndex.h"
#include "index/TypeIndex.h"
#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {
namespace index_damage_test {

using odbtest::client;
using odbtest::item;
using odbtest::log_all;
using odbtest::special_item;
using odbtest::user_db;

namespace fs = std::filesystem;

const cls_id item_cls("odbtest::item");

constexpr int item_count = 600;
constexpr int special_count = 20;

int value_of(int i) { return i * 3; }
std::string text_of(int i) { return "t" + std::to_string(i % 41); }

using odbtest::read_bytes;
using odbtest::write_bytes;

std::uint64_t word(const std::string& b, std::size_t at)
{
    std::uint64_t w = 0;
    std::memcpy(&w, b.data() + at, 8);
    return w;
}

void set_word(std::string& b, std::size_t at, std::uint64_t w) { std::memcpy(b.data() + at, &w, 8); }

// The objects the database holds: their values and texts by id.
struct stored {
    std::map<obj_id, int> value;
    std::map<obj_id, std::string> text;
};

using qetest::difference;

std::set<obj_id> selected(client& c, const std::string& text) { return qetest::selected_ids(c.session(), text); }

// A query and the ids the stored objects give it.
struct query_case {
    std::string text;
    std::set<obj_id> expected;
};

std::vector<query_case> queries(const stored& s, std::mt19937_64& random)
{
    const int v = value_of(int(random() % item_count));
    const std::string t = text_of(int(random() % 41));
    const auto where = [&s](auto holds) {
        std::set<obj_id> out;
        for (const auto& [id, value] : s.value)
            if (holds(id, value))
                out.insert(id);
        return out;
    };
    return {
        {"select<odbtest::item>()", where([](const obj_id&, int) { return true; })},
        {"select<odbtest::item>(lt(value, " + std::to_string(v) + "))",
         where([v](const obj_id&, int x) { return x < v; })},
        {"select<odbtest::item>(eq(value, " + std::to_string(v) + "))",
         where([v](const obj_id&, int x) { return x == v; })},
        {"select<odbtest::item>(gte(value, " + std::to_string(v) + "))",
         where([v](const obj_id&, int x) { return x >= v; })},
        {"select<odbtest::item>(eq(text, '" + t + "'))",
         where([&s, t](const obj_id& id, int) { return s.text.at(id) == t; })},
        {"select<odbtest::item>(match(text, 't1[0-9]*'))", where([&s](const obj_id& id, int) {
             const std::string& x = s.text.at(id);
             return x.size() >= 2 && x[1] == '1';
         })},
    };
}

// A database of items (and some of a subclass) with field indices on value
// and text, stopped cleanly, and a copy of its directory to start each case
// from.
class damaged_index_files : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            ObjectDB& db = shop.open();
            client c(db);
            std::vector<item*> batch;
            // Objects of the subclass have a type index of their own (the
            // classes are not defined, so the base's does not take them in).
            const auto flush = [&](bool items) {
                c.remote_commit(batch, PeerDetails());
                for (item* i : items ? batch : std::vector<item*>()) {
                    const obj_id id = c.odb().objectid(obj_ref(item::kmv_class, i).get_concrete_ref());
                    objects.value[id] = i->value;
                    objects.text[id] = i->text;
                }
                batch.clear();
            };
            for (int i = 0; i < item_count; ++i) {
                batch.push_back(new item(value_of(i), text_of(i)));
                if (batch.size() == 500)
                    flush(true);
            }
            flush(true);
            for (int i = 0; i < special_count; ++i) {
                auto* s = new special_item(value_of(item_count + i));
                s->text = text_of(item_count + i);
                batch.push_back(s);
            }
            flush(false);
            TypeIndex* t = db.type_index(item_cls);
            ASSERT_NE(t, nullptr);
            for (const char* field : {"value", "text"}) {
                FieldIndex* f = t->create_field_index(c.session(), field_name(field), option_set());
                ASSERT_NE(f, nullptr);
                files[field] = f->filename();
            }
            files["type"] = t->filename();
        }
        shop.close();
        fs::copy(shop.path(), pristine, fs::copy_options::recursive);
    }

    void restore()
    {
        fs::remove_all(shop.path());
        fs::copy(pristine, shop.path(), fs::copy_options::recursive);
    }

    std::string path_of(const std::string& which) const { return shop.path() + "/" + files.at(which); }

    user_db shop;
    stored objects;
    std::map<std::string, std::string> files;
    std::string pristine = shop.tmp / "pristine";
};

// The blocks of a field-index file the root reaches, with the pairs per
// block of its key type.
struct fix_layout {
    std::uint64_t n = 0;
    std::size_t children_at = 0;
    std::uint64_t root = 0;
    std::vector<std::uint64_t> reached;
};

fix_layout layout_of(const std::string& bytes)
{
    fix_layout l;
    l.n = word(bytes, 56);
    const std::size_t pair = l.n == 168 ? 16 : l.n == 126 ? 24 : 32;
    l.children_at = 16 + std::size_t(l.n) * pair;
    l.root = word(bytes, 40);
    std::vector<std::uint64_t> todo{l.root};
    while (!todo.empty()) {
        const std::uint64_t b = todo.back();
        todo.pop_back();
        l.reached.push_back(b);
        const std::size_t at = std::size_t(b + 1) * 4096;
        const std::uint64_t count = word(bytes, at + 8);
        if (word(bytes, at + l.children_at) == ~std::uint64_t(0))
            continue;
        for (std::uint64_t i = 0; i <= count; ++i)
            todo.push_back(word(bytes, at + l.children_at + 8 * i));
    }
    std::sort(l.reached.begin(), l.reached.end());
    return l;
}

std::string random_bytes(std::mt19937_64& random, std::size_t n)
{
    std::string b(n, '\0');
    for (char& c : b)
        c = char(random());
    return b;
}

// Damages the field-index file in one of the ways a disk or a crash can;
// says how.
std::string damage_fix(const std::string& path, int kind, std::mt19937_64& random)
{
    std::string b = read_bytes(path);
    const fix_layout l = layout_of(b);
    const std::uint64_t blocks = word(b, 32);
    const auto pick_block = [&](bool root_too) {
        std::vector<std::uint64_t> from;
        for (std::uint64_t x : l.reached)
            if (root_too || x != l.root)
                from.push_back(x);
        return from[random() % from.size()];
    };
    switch (kind) {
    case 0: {
        // Cut in the middle of a block.
        const std::size_t cut = 4096 + random() % (b.size() - 4096 - 1);
        b.resize(cut % 4096 == 0 ? cut + 1 : cut);
        write_bytes(path, b);
        return "cut to " + std::to_string(b.size()) + " bytes";
    }
    case 1:
        b.resize(random() % 64);
        write_bytes(path, b);
        return "cut to " + std::to_string(b.size()) + " bytes, inside the header";
    case 2: {
        // A write-back cut off half-way through a block.
        const std::uint64_t x = pick_block(true);
        set_word(b, 0, word(b, 8) + 1);
        std::fill(b.begin() + std::ptrdiff_t((x + 1) * 4096 + 2048), b.begin() + std::ptrdiff_t((x + 2) * 4096), '\0');
        write_bytes(path, b);
        return "torn in block " + std::to_string(x) + " by a write-back cut off";
    }
    case 3: {
        const std::uint64_t x = pick_block(false);
        const std::uint64_t was = word(b, std::size_t(x + 1) * 4096);
        std::uint64_t now = random() % (blocks + 2);
        if (now == was)
            now = ~std::uint64_t(0);
        set_word(b, std::size_t(x + 1) * 4096, now);
        write_bytes(path, b);
        return "block " + std::to_string(x) + " names parent " + std::to_string(now) + " in place of " +
               std::to_string(was);
    }
    case 4: {
        const std::uint64_t x = pick_block(true);
        const std::size_t at = std::size_t(x + 1) * 4096 + 8;
        const std::uint64_t was = word(b, at);
        const std::uint64_t now = (was + 1 + random() % (l.n + 3)) % (l.n + 4);
        set_word(b, at, now);
        write_bytes(path, b);
        return "block " + std::to_string(x) + " counts " + std::to_string(now) + " pairs in place of " +
               std::to_string(was);
    }
    case 5: {
        const std::uint64_t was = word(b, 24);
        set_word(b, 24, random() % 2 ? was + 1 + random() % 100 : was - 1 - random() % std::max<std::uint64_t>(1, was));
        write_bytes(path, b);
        return "the header counts " + std::to_string(word(b, 24)) + " pairs in place of " + std::to_string(was);
    }
    case 6: {
        // One block fewer than the blocks the root reaches need.
        set_word(b, 32, l.reached.back());
        write_bytes(path, b);
        return "the header counts " + std::to_string(l.reached.back()) + " blocks in place of " +
               std::to_string(blocks);
    }
    case 7:
        set_word(b, 8, word(b, 0) + 1 + random() % 5);
        write_bytes(path, b);
        return "header words that disagree";
    case 8:
        write_bytes(path, random_bytes(random, random() % (3 * 4096)));
        return "random bytes";
    case 9:
        fs::remove(path);
        return "missing";
    default:
        fs::remove(path);
        fs::create_directory(path);
        return "a directory in its place";
    }
}
constexpr int fix_kinds = 11;

std::string damage_tix(const std::string& path, int kind, std::mt19937_64& random)
{
    std::string b = read_bytes(path);
    switch (kind) {
    case 0:
        b.resize(random() % b.size());
        write_bytes(path, b);
        return "cut to " + std::to_string(b.size()) + " bytes";
    case 1: {
        const std::uint64_t n = word(b, 8);
        set_word(b, 8, random() % 2 ? n + 1 + random() % 5 : n - 1);
        write_bytes(path, b);
        return "counting " + std::to_string(word(b, 8)) + " ids in place of " + std::to_string(n);
    }
    case 2:
        set_word(b, 0, word(b, 0) + 1 + random() % 1000);
        write_bytes(path, b);
        return "written at another transaction";
    case 3:
        write_bytes(path, random_bytes(random, random() % 4096));
        return "random bytes";
    case 4:
        b += random_bytes(random, 8 * (1 + random() % 10));
        write_bytes(path, b);
        return "ids appended";
    default:
        fs::remove(path);
        return "missing";
    }
}
constexpr int tix_kinds = 6;

std::uint64_t seed_of_run()
{
    if (const char* s = std::getenv("TREL_DAMAGE_SEED"))
        return std::stoull(s);
    return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) % 1000000 + 1;
}

TEST_F(damaged_index_files, TheDatabaseOpensWithRightAnswersAndTrustsWhatItRebuilt)
{
    const std::uint64_t seed = seed_of_run();
    std::cout << "damage seed " << seed << " (TREL_DAMAGE_SEED=" << seed << " repeats it)\n";
    std::mt19937_64 random(seed);
    // Every kind of damage once per file, in a random order.
    struct plan {
        std::string file;
        int kind;
    };
    std::vector<plan> plans;
    for (const char* field : {"value", "text"})
        for (int k = 0; k < fix_kinds; ++k)
            plans.push_back({field, k});
    for (int k = 0; k < tix_kinds; ++k)
        plans.push_back({"type", k});
    std::shuffle(plans.begin(), plans.end(), random);
    for (const plan& p : plans) {
        restore();
        const std::string path = path_of(p.file);
        const std::string how =
            p.file == "type" ? damage_tix(path, p.kind, random) : damage_fix(path, p.kind, random);
        SCOPED_TRACE("the " + p.file + " index file " + how + " (seed " + std::to_string(seed) + ")");
        {
            log_all log;
            ObjectDB& db = shop.open();
            client c(db);
            for (const query_case& q : queries(objects, random))
                EXPECT_EQ(difference(selected(c, q.text), q.expected), "") << q.text;
            // One line names the file it set aside.
            std::size_t naming = 0;
            for (const std::string& m : log.with_prefix(p.file == "type" ? "Type index file " : "Field index file "))
                naming += m.find(files.at(p.file)) != std::string::npos && m.find(" is not used: ") != std::string::npos;
            EXPECT_EQ(naming, 1u);
        }
        shop.close();
        // Stored at the stop, what was rebuilt is trusted from then on.
        {
            log_all log;
            ObjectDB& db = shop.open();
            client c(db);
            EXPECT_TRUE(log.with_prefix("Found broken indices").empty());
            EXPECT_TRUE(log.with_prefix("Type index file ").empty());
            EXPECT_TRUE(log.with_prefix("Field index file ").empty());
            const std::vector<query_case> again = queries(objects, random);
            EXPECT_EQ(difference(selected(c, again[1].text), again[1].expected), "") << again[1].text;
            EXPECT_EQ(difference(selected(c, again[4].text), again[4].expected), "") << again[4].text;
        }
        shop.close();
    }
}

} // namespace index_damage_test
} // namespace trel
