// The server's answers to queries against the client's own: objects with a
// member of every type queries compare, random queries from a printed seed
// (query_generator.h), and for each the ids a select gives and the number a
// count gives compared with the filter of query_model.h, or the refusal it
// says the server owes. Two databases hold the same values: one whose field
// indices the queries create over stored objects, one whose indices were
// made before any object came (kept up to date by every commit, change and
// erase). The queries run again after the server restarts on both.
//
// TREL_QUERY_SEEDS=N runs N seeds (2 by default), TREL_QUERY_SEED=S runs
// seed S alone; TREL_QUERY_COUNT=N asks N queries per database and phase.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "client/tests/live_treld.h"
#include "client/tests/query_generator.h"
#include "error/server_exceptions.h"
#include "server/types/index_desc.h"
#include "rfx/descriptors/cls_reg.h"

namespace querydiff {
namespace {

using namespace querymodel;
using trel::obj_ref;

std::uint64_t environment_number(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// What the server answered: the ids and the count, or the refusal's text.
struct answer {
    std::vector<obj_id> ids;
    std::uint64_t count = 0;
    std::string refusal;
};

answer ask(trel::odb& db, const std::string& set)
{
    answer a;
    try {
        std::vector<obj_id> ids;
        db.query(obj_ref(&trel::cls_reg::get_cls_base<std::vector<obj_id>>(), &ids),
                 "select<" + class_name + ">(" + set + ")", trel::fetch_options(trel::fetch_options::all_results));
        std::sort(ids.begin(), ids.end());
        a.ids = ids;
    } catch (const trel::exception_select_incompatible_type& e) {
        a.refusal = e.what();
    }
    try {
        a.count = db.query(obj_ref(), "count<" + class_name + ">(" + set + ")", trel::fetch_options());
        if (!a.refusal.empty())
            a.refusal = "select refused, count answered";
    } catch (const trel::exception_select_incompatible_type& e) {
        if (a.refusal != e.what())
            a.refusal = "select and count differ: '" + a.refusal + "', '" + e.what() + "'";
    }
    return a;
}

// One database and the values its objects hold, by id.
struct database {
    std::string name;
    cataloguetest::client db;
    objects held;
    std::vector<obj_id> ids;
    std::vector<kinds*> stored;
};

// Stores the planned objects: first as planned, then with their ids
// referring to others (a change of every object that refers).
void store(database& d, const std::vector<planned>& plan)
{
    std::vector<obj_ref> refs;
    for (const planned& p : plan) {
        d.stored.push_back(new kinds(p.values));
        refs.emplace_back(&kinds::kmv_class, d.stored.back());
    }
    d.db->commit(refs);
    for (kinds* k : d.stored)
        d.ids.push_back(d.db->objectid(obj_ref(&kinds::kmv_class, k)));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        kinds& k = *d.stored[i];
        if (plan[i].refers >= 0)
            k.oid = d.ids[std::size_t(plan[i].refers)];
        for (int r : plan[i].refers_all)
            k.oids.push_back(d.ids[std::size_t(r)]);
        if (plan[i].refers >= 0 || !plan[i].refers_all.empty())
            d.db->updated(obj_ref(&kinds::kmv_class, &k));
        d.held[d.ids[i]] = k;
    }
    d.db->commit_all();
}

// Changes some objects to new values and stores them.
void change(database& d, generator& g, const std::vector<int>& which)
{
    for (int i : which) {
        kinds& k = *d.stored[std::size_t(i)];
        const obj_id keep = k.oid;
        const std::vector<obj_id> keep_all = k.oids;
        k = g.object(0).values;
        k.oid = keep;
        k.oids = keep_all;
        d.db->updated(obj_ref(&kinds::kmv_class, &k));
        d.held[d.ids[std::size_t(i)]] = k;
    }
    d.db->commit_all();
}

// Asks the queries and compares each answer with the filter's; true when
// all agree.
bool agree(database& d, const std::vector<set_query>& queries, const std::string& phase)
{
    int failures = 0;
    for (const set_query& q : queries) {
        SCOPED_TRACE(d.name + ", " + phase + ": " + q.text);
        std::optional<id_set> expected;
        try {
            expected = evaluate(q, d.held);
        } catch (const refused&) {
        }
        const answer a = ask(*d.db, q.text);
        if (!expected) {
            EXPECT_NE(a.refusal, "") << "answered where the member cannot be compared with the value";
            EXPECT_NE(a.refusal.find("cannot be compared with field"), std::string::npos) << a.refusal;
        } else {
            EXPECT_EQ(a.refusal, "");
            EXPECT_EQ(a.ids, std::vector<obj_id>(expected->begin(), expected->end()));
            EXPECT_EQ(a.count, expected->size());
        }
        if (testing::Test::HasFailure() && ++failures >= 3)
            return false;
    }
    return !testing::Test::HasFailure();
}

void run_seed(livetreld::live_treld& server, std::uint64_t seed, const std::string& plain, const std::string& indexed)
{
    std::cout << "query differential seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TREL_QUERY_SEED=" + std::to_string(seed) + " repeats it)");
    const std::uint64_t query_count = environment_number("TREL_QUERY_COUNT", 60);
    generator g(seed);
    std::vector<planned> plan;
    for (int i = 0; i < 48; ++i)
        plan.push_back(g.object(48));
    std::vector<int> changed;
    for (int i = 0; i < 8; ++i)
        changed.push_back(g.pick(48));

    std::vector<database> dbs(2);
    dbs[0].name = plain;
    dbs[1].name = indexed;
    for (database& d : dbs) {
        d.db = server.login(d.name);
        d.db->define(kinds::kmv_class);
    }
    // Indices before any object: every commit keeps them up to date.
    for (const member& m : members())
        dbs[1].db->create_index(kinds::kmv_class.clsid(), trel::field_name(m.name), trel::index_type::btree,
                                trel::option_set());
    for (database& d : dbs) {
        generator values(seed + 1);
        store(d, plan);
        change(d, values, changed);
    }

    // Per database its own queries (the ids in them are its own), asked
    // before and after a restart of the server; an erase by query between.
    std::vector<std::vector<set_query>> queries(dbs.size());
    for (std::size_t i = 0; i < dbs.size(); ++i) {
        database& d = dbs[i];
        generator q(seed * 7919 + i);
        for (std::uint64_t n = 0; n < query_count; ++n)
            queries[i].push_back(q.set(d.held, 0, false));
        if (!agree(d, queries[i], "created as queried"))
            return;
        // Erases what a query selects, when that leaves objects.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const set_query e = q.set(d.held, 1, false);
            id_set gone;
            try {
                gone = evaluate(e, d.held);
            } catch (const refused&) {
                continue;
            }
            if (gone.size() * 2 > d.held.size())
                continue;
            SCOPED_TRACE(d.name + ": erase<" + class_name + ">(" + e.text + ")");
            EXPECT_EQ(d.db->query(obj_ref(), "erase<" + class_name + ">(" + e.text + ")", trel::fetch_options()),
                      gone.size());
            for (const obj_id& id : gone)
                d.held.erase(id);
            break;
        }
        if (!agree(d, queries[i], "after an erase"))
            return;
    }
    const std::string failure = server.restart();
    ASSERT_EQ(failure, "");
    for (std::size_t i = 0; i < dbs.size(); ++i) {
        dbs[i].db->reconnect();
        if (!agree(dbs[i], queries[i], "after a restart"))
            return;
    }
}

TEST(QueryDifferential, TheServerAnswersEveryQueryAsTheClientsFilterDoes)
{
    std::vector<std::uint64_t> seeds;
    if (const std::uint64_t one = environment_number("TREL_QUERY_SEED", 0))
        seeds.push_back(one);
    else
        for (std::uint64_t n = environment_number("TREL_QUERY_SEEDS", 2), s = 1; s <= n; ++s)
            seeds.push_back(s * 1000003);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        names.push_back("plain" + std::to_string(i));
        names.push_back("indexed" + std::to_string(i));
    }
    livetreld::live_treld server;
    ASSERT_EQ(server.start(names), "");
    for (std::size_t i = 0; i < seeds.size() && !HasFailure(); ++i)
        run_seed(server, seeds[i], names[2 * i], names[2 * i + 1]);
    server.stop();
}

// Members no query reaches, beside one it does.
struct part {
    int n = 0;
    std::string tag;
    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::n, "n");
        c.member(&part::tag, "tag");
    }
    static inline trel::cls<part> kmv_class{"querydiff::part"};
};

struct unreachable {
    int level = 0;
    std::wstring wide;
    trel::time_point when;
    std::map<int, int> table;
    int numbers[3] = {};
    part parts[2];
    std::vector<part> part_vector;
    std::vector<std::vector<int>> nested;
    part embedded;
    static void kmv_class_init(trel::cls<unreachable>& c)
    {
        c.member(&unreachable::level, "level");
        c.member(&unreachable::wide, "wide");
        c.member(&unreachable::when, "when");
        c.member(&unreachable::table, "table");
        c.member(&unreachable::numbers, "numbers");
        c.member(&unreachable::parts, "parts");
        c.member(&unreachable::part_vector, "part_vector");
        c.member(&unreachable::nested, "nested");
        c.member(&unreachable::embedded, "embedded");
    }
    static inline trel::cls<unreachable> kmv_class{"querydiff::unreachable"};
};

// The refusal a call raises, or what went wrong instead.
template <class F>
std::string refusal_of(F&& call)
{
    try {
        call();
        return "no refusal";
    } catch (const trel::exception_index_type_not_primitive& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("another failure: ") + e.what();
    }
}

TEST(QueryRefusals, SelectCountEraseAndCreateIndexRefuseAnUnreachableMemberAlikeNamingIt)
{
    livetreld::live_treld server;
    ASSERT_EQ(server.start({"refusals"}), "");
    {
        auto db = server.login("refusals");
        db->define(unreachable::kmv_class);
        auto* o = new unreachable;
        o->level = 1;
        o->wide = L"x";
        o->table[1] = 2;
        o->part_vector.resize(2);
        o->nested.resize(1);
        db->commit(obj_ref(&unreachable::kmv_class, o));
        const std::string cls = "querydiff::unreachable";
        // Indices of the embedded object's members (made by queries on
        // them) change nothing of the refusal of the member that holds it.
        for (const char* within : {"eq(embedded.n, 0)", "eq(embedded.tag, '')"})
            EXPECT_EQ(db->query(obj_ref(), "count<" + cls + ">(" + within + ")", trel::fetch_options()), 1u);
        const std::pair<const char*, const char*> members[] = {
            {"wide", "its values are wide texts"},
            {"when", "its values are time points"},
            {"table", "it is a map"},
            {"numbers", "it is a fixed-size array"},
            {"parts", "it is a fixed-size array of objects"},
            {"part_vector", "it is a container of objects of a class"},
            {"nested", "it is a container of containers"},
            {"embedded", "it holds an object of a class; compare one of its members, such as "
                         "querydiff::unreachable::embedded.n"},
        };
        for (const auto& [name, reason] : members) {
            SCOPED_TRACE(name);
            const std::string set = std::string("eq(") + name + ", 1)";
            const std::string select = refusal_of([&] {
                std::vector<obj_id> ids;
                db->query(obj_ref(&trel::cls_reg::get_cls_base<std::vector<obj_id>>(), &ids),
                          "select<" + cls + ">(" + set + ")", trel::fetch_options());
            });
            EXPECT_EQ(select.rfind("Field " + std::string(name) + " of class " + cls +
                                       " cannot be queried or indexed: " + reason,
                                   0),
                      0u)
                << select;
            EXPECT_EQ(refusal_of([&] { db->query(obj_ref(), "count<" + cls + ">(" + set + ")", trel::fetch_options()); }),
                      select);
            EXPECT_EQ(refusal_of([&] { db->query(obj_ref(), "erase<" + cls + ">(" + set + ")", trel::fetch_options()); }),
                      select);
            EXPECT_EQ(refusal_of([&] {
                          db->create_index(unreachable::kmv_class.clsid(), trel::field_name(name),
                                           trel::index_type::btree, trel::option_set());
                      }),
                      select);
        }
        // Nothing was erased, and the member beside them answers.
        EXPECT_EQ(db->query(obj_ref(), "count<" + cls + ">(eq(level, 1))", trel::fetch_options()), 1u);
    }
    server.stop();
}

} // namespace
} // namespace querydiff
