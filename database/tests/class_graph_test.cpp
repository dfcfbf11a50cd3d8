// The class graph of a database against a brute-force count: a family of
// classes (a root, a class derived from it, one derived from that, another
// derived from the root), and from a printed seed a random order of class
// definitions, commits of objects of any of them (as an older client
// commits: the serializers only, no definition), erasures by query and
// reopenings. After each step every class's selection, and a comparison on
// the root's member, are compared with the objects stored: a selection of a
// class holds its own objects and those of every class derived from it
// that a definition made known as such (a defined class, or a base its
// definition names); a class neither defined, named nor stored is refused.
//
// TREL_GRAPH_SEEDS=N runs N seeds (4 by default), TREL_GRAPH_SEED=S seed S
// alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "error/server_exceptions.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {
namespace class_graph_test {

using odbtest::client;
using odbtest::user_db;

struct g_root {
    int n = 0;
    virtual ~g_root() = default;
    static void kmv_class_init(cls<g_root>& c) { c.member(&g_root::n, "n"); }
    static inline cls<g_root> kmv_class{"graph::root"};
};

struct g_mid : g_root {
    std::string s;
    static void kmv_class_init(cls<g_mid>& c)
    {
        c.base<g_root>();
        c.member(&g_mid::s, "s");
    }
    static inline cls<g_mid> kmv_class{"graph::mid"};
};

struct g_leaf : g_mid {
    double w = 0;
    static void kmv_class_init(cls<g_leaf>& c)
    {
        c.base<g_mid>();
        c.member(&g_leaf::w, "w");
    }
    static inline cls<g_leaf> kmv_class{"graph::leaf"};
};

struct g_side : g_root {
    short k = 0;
    static void kmv_class_init(cls<g_side>& c)
    {
        c.base<g_root>();
        c.member(&g_side::k, "k");
    }
    static inline cls<g_side> kmv_class{"graph::side"};
};

// The family as the test declares it: name, direct base (-1: none).
struct member {
    const char* name;
    int base;
    cls_class_base* descriptor;
};
const member family[] = {
    {"graph::root", -1, &g_root::kmv_class},
    {"graph::mid", 0, &g_mid::kmv_class},
    {"graph::leaf", 1, &g_leaf::kmv_class},
    {"graph::side", 0, &g_side::kmv_class},
};
constexpr int family_size = 4;

bool is_a(int c, int of)
{
    for (; c >= 0; c = family[c].base)
        if (c == of)
            return true;
    return false;
}

g_root* make(int c)
{
    switch (c) {
    case 0:
        return new g_root;
    case 1:
        return new g_mid;
    case 2:
        return new g_leaf;
    default:
        return new g_side;
    }
}

std::uint64_t environment_number(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// The objects by id (class, n), the classes definitions made known (with
// every base they name) and those stored.
struct model {
    std::map<obj_id, std::pair<int, int>> objects;
    std::set<int> known;
    std::set<int> stored;

    void define(int c)
    {
        for (; c >= 0; c = family[c].base)
            known.insert(c);
    }
    bool met(int c) const { return known.contains(c) || stored.contains(c); }
    std::set<obj_id> of(int c, int below = std::numeric_limits<int>::max()) const
    {
        std::set<obj_id> ids;
        for (const auto& [id, o] : objects)
            if ((o.first == c || (known.contains(o.first) && is_a(o.first, c))) && o.second < below)
                ids.insert(id);
        return ids;
    }
};

// The ids the query selects, or none when the class is refused as unknown.
std::optional<std::set<obj_id>> selected(client& c, const std::string& query)
{
    try {
        return qetest::selected_ids(c.session(), query);
    } catch (const exception_typeindex_not_found&) {
        return std::nullopt;
    }
}

void run_seed(std::uint64_t seed)
{
    std::cout << "class graph seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TREL_GRAPH_SEED=" + std::to_string(seed) + " repeats it)");
    std::mt19937_64 random(seed);
    user_db shop;
    model m;
    std::string steps;
    std::unique_ptr<client> c = std::make_unique<client>(shop.open());
    for (int step = 0; step < 16 && !testing::Test::HasFailure(); ++step) {
        const int k = int(random() % family_size);
        const std::string name = family[k].name;
        const int what = int(random() % 10);
        ObjectDB& db = *shop.db;
        if (what < 3) {
            // As a client defines it: the class with the classes it uses.
            const srl_id srl = srl_bin_reg::instance().get_srl(*family[k].descriptor)->id();
            db.define_class(srl, cls_id(name), type_desc_class::create_type_desc_set_for_class(*family[k].descriptor));
            m.define(k);
            steps += " define " + name + ";";
        } else if (what < 7) {
            std::vector<g_root*> made;
            std::vector<obj_ref> refs;
            for (int i = int(random() % 12) + 1; i > 0; --i) {
                made.push_back(make(k));
                made.back()->n = int(random() % 100);
                refs.push_back(obj_ref(g_root::kmv_class, made.back()).get_concrete_ref());
            }
            c->remote_commit_objects(refs);
            for (std::size_t i = 0; i < made.size(); ++i)
                m.objects[c->odb().objectid(refs[i])] = {k, made[i]->n};
            m.stored.insert(k);
            steps += " store " + std::to_string(made.size()) + " " + name + ";";
        } else if (what < 9) {
            // What a selection of the class with n below a bound holds, by
            // the model, goes in one transaction.
            const int below = int(random() % 100);
            const std::set<obj_id> gone = m.of(k, below);
            c->erase(db, std::vector<obj_id>(gone.begin(), gone.end()));
            for (const obj_id& id : gone)
                m.objects.erase(id);
            steps += " erase " + std::to_string(gone.size()) + " of " + name + ";";
        } else {
            c.reset();
            shop.close();
            c = std::make_unique<client>(shop.open());
            steps += " reopen;";
        }
        for (int y = 0; y < family_size; ++y) {
            const std::string cls = family[y].name;
            SCOPED_TRACE("after" + steps + " " + cls);
            const int below = int(random() % 100);
            const auto all = selected(*c, "select<" + cls + ">()");
            const auto some = selected(*c, "select<" + cls + ">(gte(n, " + std::to_string(below) + "))");
            if (!m.met(y)) {
                EXPECT_FALSE(all.has_value());
                continue;
            }
            ASSERT_TRUE(all.has_value());
            ASSERT_TRUE(some.has_value());
            EXPECT_EQ(*all, m.of(y));
            const std::set<obj_id> low = m.of(y, below);
            std::set<obj_id> high;
            for (const obj_id& id : m.of(y))
                if (!low.contains(id))
                    high.insert(id);
            EXPECT_EQ(*some, high);
        }
    }
    c.reset();
}

TEST(ObjectDBClassGraph, SelectionsFollowTheDefinitionsWhateverTheirOrderWithTheObjectsStored)
{
    if (const std::uint64_t one = environment_number("TREL_GRAPH_SEED", 0)) {
        run_seed(one);
        return;
    }
    for (std::uint64_t n = environment_number("TREL_GRAPH_SEEDS", 4), s = 1; s <= n && !HasFailure(); ++s)
        run_seed(s * 104729);
}

} // namespace class_graph_test
} // namespace trel
