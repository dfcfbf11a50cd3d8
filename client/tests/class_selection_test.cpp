// Selections of a class take in the objects of its subclasses, whatever the
// order in which classes were defined and objects stored: a family of
// classes (a root, a class derived from it, one derived from that, another
// derived from the root), and from a printed seed a random order of
// defining any of them, storing objects of any of them through the client
// that defines or through one that never calls define() (its commits record
// the classes), erasing by query and restarting the server. After each
// step the selection and count of every class, and a comparison on the
// root's member, are compared with a brute-force count over the objects
// stored, as the README states the rule: those of the class and of every
// recorded class derived from it (recording a class records its bases); a
// class the server has not met is refused, naming it. (The server's side
// of classes an older client left unrecorded is tested in the database's
// own tests.)
//
// Also: a member of a base named through the subclass ("<class>::<member>")
// is indexed like the member named alone.
//
// TREL_CLASS_ORDER_SEEDS=N runs N seeds (3 by default), TREL_CLASS_ORDER_SEED=S
// seed S alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/tests/live_treld.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_reg.h"
#include "server/types/index_desc.h"

namespace classorder {
namespace {

using trel::obj_id;
using trel::obj_ref;

struct root {
    int n = 0;
    virtual ~root() = default;
    static void kmv_class_init(trel::cls<root>& c) { c.member(&root::n, "n"); }
    static inline trel::cls<root> kmv_class{"classorder::root"};
};

struct mid : root {
    std::string s;
    static void kmv_class_init(trel::cls<mid>& c)
    {
        c.base<root>();
        c.member(&mid::s, "s");
    }
    static inline trel::cls<mid> kmv_class{"classorder::mid"};
};

struct leaf : mid {
    double w = 0;
    static void kmv_class_init(trel::cls<leaf>& c)
    {
        c.base<mid>();
        c.member(&leaf::w, "w");
    }
    static inline trel::cls<leaf> kmv_class{"classorder::leaf"};
};

struct side : root {
    short k = 0;
    static void kmv_class_init(trel::cls<side>& c)
    {
        c.base<root>();
        c.member(&side::k, "k");
    }
    static inline trel::cls<side> kmv_class{"classorder::side"};
};

// The family as the test declares it: each class with its direct base.
struct family_member {
    std::string name;
    int base; // index into the family, -1 for none
    trel::cls_class_base* descriptor;
};

const std::vector<family_member>& family()
{
    static const std::vector<family_member> all = {
        {"classorder::root", -1, &root::kmv_class},
        {"classorder::mid", 0, &mid::kmv_class},
        {"classorder::leaf", 1, &leaf::kmv_class},
        {"classorder::side", 0, &side::kmv_class},
    };
    return all;
}

// Whether class c is class of or derives from it.
bool is_a(int c, int of)
{
    for (; c >= 0; c = family()[std::size_t(c)].base)
        if (c == of)
            return true;
    return false;
}

root* make(int c)
{
    switch (c) {
    case 0:
        return new root;
    case 1:
        return new mid;
    case 2:
        return new leaf;
    default:
        return new side;
    }
}

std::uint64_t environment_number(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// What the test stored: each object's class and member n, by id; and the
// classes the server has recorded (defined, or of committed objects, each
// with its bases).
struct model {
    std::map<obj_id, std::pair<int, int>> objects;
    std::set<int> met;

    void record(int c)
    {
        for (; c >= 0; c = family()[std::size_t(c)].base)
            met.insert(c);
    }
    // The objects a selection of class c holds: its own and those of the
    // classes derived from it.
    std::vector<obj_id> of(int c, int below = std::numeric_limits<int>::max()) const
    {
        std::vector<obj_id> ids;
        for (const auto& [id, o] : objects)
            if (is_a(o.first, c) && o.second < below)
                ids.push_back(id);
        return ids;
    }
};

// The selection's ids ascending, or the refusal's text.
std::pair<std::vector<obj_id>, std::string> selected(trel::odb& db, const std::string& query)
{
    std::vector<obj_id> ids;
    try {
        db.query(obj_ref(&trel::cls_reg::get_cls_base<std::vector<obj_id>>(), &ids), query,
                 trel::fetch_options(trel::fetch_options::all_results));
    } catch (const trel::exception_typeindex_not_found& e) {
        return {{}, e.what()};
    }
    std::sort(ids.begin(), ids.end());
    return {ids, ""};
}

// Every class's selections against the model; false once one disagreed.
bool agree(trel::odb& db, const model& m, std::mt19937_64& random, const std::string& step)
{
    for (std::size_t c = 0; c < family().size(); ++c) {
        const std::string& name = family()[c].name;
        SCOPED_TRACE(step + ": " + name);
        const int below = int(random() % 100);
        const std::string comparison = "lt(n, " + std::to_string(below) + ")";
        const auto all = selected(db, "select<" + name + ">()");
        const auto some = selected(db, "select<" + name + ">(" + comparison + ")");
        if (!m.met.contains(int(c))) {
            EXPECT_EQ(all.second, "The database has no class " + name);
            EXPECT_EQ(some.second, all.second);
            continue;
        }
        EXPECT_EQ(all.second, "");
        EXPECT_EQ(all.first, m.of(int(c)));
        EXPECT_EQ(some.first, m.of(int(c), below));
        EXPECT_EQ(db.query(obj_ref(), "count<" + name + ">()", trel::fetch_options()), m.of(int(c)).size());
        EXPECT_EQ(db.query(obj_ref(), "count<" + name + ">(" + comparison + ")", trel::fetch_options()),
                  m.of(int(c), below).size());
    }
    return !testing::Test::HasFailure();
}

void run_seed(livetreld::live_treld& server, const std::string& database, std::uint64_t seed)
{
    std::cout << "class order seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TREL_CLASS_ORDER_SEED=" + std::to_string(seed) +
                 " repeats it)");
    std::mt19937_64 random(seed);
    // One client defines classes (and stores now and then); the other only
    // stores, as a program that never calls define().
    cataloguetest::client definer = server.login(database);
    cataloguetest::client storer = server.login(database);
    model m;
    std::string steps;
    for (int step = 0; step < 14; ++step) {
        const int c = int(random() % family().size());
        const std::string& name = family()[std::size_t(c)].name;
        const int what = int(random() % 10);
        if (what < 3) {
            definer->define(*family()[std::size_t(c)].descriptor);
            m.record(c);
            steps += " define " + name + ";";
        } else if (what < 8) {
            trel::odb& db = what < 6 ? *storer : *definer;
            std::vector<root*> made;
            std::vector<obj_ref> refs;
            for (int i = int(random() % 20) + 1; i > 0; --i) {
                made.push_back(make(c));
                made.back()->n = int(random() % 100);
                refs.emplace_back(family()[std::size_t(c)].descriptor, made.back());
            }
            db.commit(refs);
            for (root* o : made)
                m.objects[db.objectid(obj_ref(family()[std::size_t(c)].descriptor, o))] = {c, o->n};
            m.record(c);
            steps += std::string(" store ") + std::to_string(made.size()) + " " + name +
                     (what < 6 ? " (not defining)" : "") + ";";
        } else if (what < 9) {
            const int below = int(random() % 100);
            const std::string query = "erase<" + name + ">(lt(n, " + std::to_string(below) + "))";
            if (m.met.contains(c)) {
                EXPECT_EQ(definer->query(obj_ref(), query, trel::fetch_options()), m.of(c, below).size()) << steps;
                for (const obj_id& id : m.of(c, below))
                    m.objects.erase(id);
            } else {
                EXPECT_THROW(definer->query(obj_ref(), query, trel::fetch_options()),
                             trel::exception_typeindex_not_found);
            }
            steps += " " + query + ";";
        } else {
            ASSERT_EQ(server.restart(), "");
            definer->reconnect();
            storer->reconnect();
            steps += " restart;";
        }
        if (!agree(*definer, m, random, "after" + steps))
            return;
    }
}

TEST(ClassSelections, AClassSelectsTheObjectsOfItsSubclassesWhateverTheOrderOfDefinitionsAndStores)
{
    std::vector<std::uint64_t> seeds;
    if (const std::uint64_t one = environment_number("TREL_CLASS_ORDER_SEED", 0))
        seeds.push_back(one);
    else
        for (std::uint64_t n = environment_number("TREL_CLASS_ORDER_SEEDS", 3), s = 1; s <= n; ++s)
            seeds.push_back(s * 7777 + 1);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < seeds.size(); ++i)
        names.push_back("order" + std::to_string(i));
    livetreld::live_treld server;
    ASSERT_EQ(server.start(names), "");
    for (std::size_t i = 0; i < seeds.size() && !HasFailure(); ++i)
        run_seed(server, names[i], seeds[i]);
    server.stop();
}

// The field indices of a class as a listing names them.
std::set<std::string> field_indices_of(trel::odb& db, const std::string& cls)
{
    std::set<std::string> names;
    if (const trel::indices* list = db.indices(".*"))
        for (const trel::type_index* t : *list)
            if (t && t->type().text() == cls)
                for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
                    names.insert((*f)->name().text());
    return names;
}

TEST(ClassSelections, AMemberOfABaseNamedThroughTheSubclassIsIndexedAsTheMemberAlone)
{
    livetreld::live_treld server;
    ASSERT_EQ(server.start({"inherited"}), "");
    {
        auto db = server.login("inherited");
        db->define(mid::kmv_class);
        std::vector<obj_ref> refs;
        for (int i = 0; i < 10; ++i) {
            auto* o = new mid;
            o->n = i;
            refs.emplace_back(&mid::kmv_class, o);
        }
        db->commit(refs);
        const trel::cls_id cls("classorder::mid");
        const std::string kept = "classorder::mid::classorder::root::n";
        // As the shell sends "create index classorder::mid::n".
        db->create_index(cls, trel::field_name("classorder::mid::n"), trel::index_type::btree, trel::option_set());
        EXPECT_EQ(field_indices_of(*db, "classorder::mid"), std::set<std::string>{kept});
        // Named either way, it is the same index.
        for (const char* name : {"n", "classorder::mid::n", "classorder::root::n"}) {
            SCOPED_TRACE(name);
            try {
                db->create_index(cls, trel::field_name(name), trel::index_type::btree, trel::option_set());
                ADD_FAILURE() << "made twice";
            } catch (const trel::exception_fieldindex_init_error& e) {
                EXPECT_NE(std::string(e.what()).find("Field index exists already"), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(db->query(obj_ref(), "count<classorder::mid>(lt(classorder::mid::n, 4))", trel::fetch_options()),
                  4u);
        EXPECT_EQ(db->query(obj_ref(), "count<classorder::mid>(lt(n, 4))", trel::fetch_options()), 4u);
        EXPECT_EQ(field_indices_of(*db, "classorder::mid"), std::set<std::string>{kept});
        // What no class of the path holds is still no member.
        EXPECT_THROW(db->create_index(cls, trel::field_name("classorder::mid::nothing"), trel::index_type::btree,
                                      trel::option_set()),
                     trel::exception_field_not_member_of_type);
    }
    server.stop();
}

} // namespace
} // namespace classorder
