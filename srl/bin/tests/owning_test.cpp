// Owning pointers (std::unique_ptr members) read from a library: each takes
// the object it names, so the reader gives an object at most one owner and
// never the object it hands to its caller, one the model holds, or one that
// owns its owner. Whatever it refuses, and whenever it fails, every object
// it made is freed exactly once.

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph_support.h"
#include "owning_classes.h"
#include "srl/srl_exceptions.h"

namespace srltest {
namespace {

using trel::obj_id;

// Three nodes and two parts that a test links; what the links own is given
// up again before the fixture goes, as the test holds every object itself.
struct owned_graph {
    onode r, x, y;
    opart p, q;
    owned_graph()
    {
        r.v = 1;
        x.v = 2;
        y.v = 3;
        p.v = 4;
        q.v = 5;
    }
    owned_graph(const owned_graph&) = delete;
    owned_graph& operator=(const owned_graph&) = delete;
    ~owned_graph()
    {
        for (onode* n : {&r, &x, &y})
            n->disown();
    }
};

// The objects alive before a read, to compare with after it.
struct live_count {
    int nodes = onode::live;
    int parts = opart::live;
    void expect_same() const
    {
        EXPECT_EQ(onode::live, nodes);
        EXPECT_EQ(opart::live, parts);
    }
};

// Where the reading model has x: nowhere, found by its id (x left out of
// the library), or handed in to be filled from x's record.
enum class held { no, found, handed_in };

// Finds, or hands in for its record, a node of its own under one id.
struct holding_model : graph_model {
    trel::obj_ref find(const obj_id& id) override
    {
        return how == held::found && id == held_id ? trel::obj_ref(onode::kmv_class, node) : trel::obj_ref::null();
    }
    bool do_internalize(obj_id id, trel::obj_version, trel::obj_ref& r, const trel::srl_bin_node_class*) override
    {
        r = how == held::handed_in && id == held_id ? trel::obj_ref(onode::kmv_class, node) : trel::obj_ref::null();
        return true;
    }
    held how = held::no;
    obj_id held_id;
    onode* node = nullptr;
};

struct refusal_case {
    const char* name;
    std::function<void(owned_graph&)> link;
    held x_held;
    // A part of the message the refusal carries.
    const char* says;
};

TEST(owning_pointers, libraries_that_give_an_object_a_second_owner_are_refused)
{
    const refusal_case cases[] = {
        {"two owning pointers name one record",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.r.second.reset(&g.x);
         },
         held::no, "two owning pointers"},
        {"two slots of a map own one part",
         [](owned_graph& g) {
             g.r.slots["a"].value.reset(&g.p);
             g.r.slots["b"].value.reset(&g.p);
         },
         held::no, "two owning pointers"},
        {"owners in two records",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.r.plain = &g.y;
             g.y.second.reset(&g.x);
         },
         held::no, "two owning pointers"},
        {"an owning pointer names the root",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.x.second.reset(&g.r);
         },
         held::no, "handed to the caller"},
        {"the root owns itself", [](owned_graph& g) { g.r.first.reset(&g.r); }, held::no, "handed to the caller"},
        {"an object owns itself",
         [](owned_graph& g) {
             g.r.plain = &g.x;
             g.x.first.reset(&g.x);
         },
         held::no, "owns itself"},
        {"two objects own each other",
         [](owned_graph& g) {
             g.r.plain = &g.x;
             g.x.first.reset(&g.y);
             g.y.first.reset(&g.x);
         },
         held::no, "owns itself"},
        {"an owning pointer names an object the model finds", [](owned_graph& g) { g.r.first.reset(&g.x); },
         held::found, "not made by this read"},
        {"an owning pointer names an object the model handed in", [](owned_graph& g) { g.r.first.reset(&g.x); },
         held::handed_in, "not made by this read"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const live_count before;
        std::string library;
        obj_id x_id;
        {
            owned_graph g;
            c.link(g);
            graph_model writer;
            if (c.x_held == held::found)
                writer.declined.insert(&g.x);
            library = library_of(g.r, writer);
            x_id = writer.objectid(trel::obj_ref(onode::kmv_class, &g.x));
        }
        onode mine;
        holding_model reader;
        reader.how = c.x_held;
        reader.held_id = x_id;
        reader.node = &mine;
        trel::srl_bin s(reader);
        onode* back = nullptr;
        try {
            back = read_graph<onode>(library, s);
            ADD_FAILURE() << "read";
        } catch (const trel::exception_read_failed& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(back, nullptr);
        // The model keeps only the node it handed in, which is not freed.
        for (const auto& [id, r] : reader.live)
            EXPECT_EQ(r.ptr(), &mine);
        EXPECT_EQ(reader.live.empty(), c.x_held != held::handed_in);
        EXPECT_EQ(onode::live, before.nodes + 1);
        EXPECT_EQ(opart::live, before.parts);
    }
}

struct accepted_case {
    const char* name;
    std::function<void(owned_graph&)> link;
    std::function<void(const onode& back)> check;
};

TEST(owning_pointers, owners_and_plain_pointers_read_back)
{
    const accepted_case cases[] = {
        {"a plain pointer names what an owning one owns",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.r.plain = &g.x;
             g.x.plain = &g.r;
         },
         [](const onode& back) {
             ASSERT_NE(back.first, nullptr);
             EXPECT_EQ(back.plain, back.first.get());
             EXPECT_EQ(back.first->v, 2);
             EXPECT_EQ(back.first->plain, &back);
         }},
        {"a chain of owners",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.x.second.reset(&g.y);
             g.y.plain = &g.x;
         },
         [](const onode& back) {
             ASSERT_NE(back.first, nullptr);
             ASSERT_NE(back.first->second, nullptr);
             EXPECT_EQ(back.first->second->v, 3);
             EXPECT_EQ(back.first->second->plain, back.first.get());
         }},
        {"slots own their parts, another slot points at one",
         [](owned_graph& g) {
             g.r.slots["a"].value.reset(&g.p);
             g.r.slots["b"].value.reset(&g.q);
             g.r.slots["b"].plain = &g.p;
         },
         [](const onode& back) {
             ASSERT_EQ(back.slots.size(), 2u);
             const oslot& a = back.slots.at("a");
             const oslot& b = back.slots.at("b");
             ASSERT_NE(a.value, nullptr);
             ASSERT_NE(b.value, nullptr);
             EXPECT_EQ(a.value->v, 4);
             EXPECT_EQ(b.value->v, 5);
             EXPECT_EQ(b.plain, a.value.get());
         }},
    };
    for (const accepted_case& c : cases) {
        SCOPED_TRACE(c.name);
        const live_count before;
        std::string library;
        {
            owned_graph g;
            c.link(g);
            graph_model writer;
            library = library_of(g.r, writer);
        }
        graph_model reader;
        trel::srl_bin s(reader);
        std::unique_ptr<onode> back(read_graph<onode>(library, s));
        ASSERT_NE(back, nullptr);
        c.check(*back);
        // The root owns everything else.
        back.reset();
        before.expect_same();
    }
}

// A hook that refuses a value runs after the pointers were set and the
// containers completed: the owning fields then hold their objects, some of
// them in map entries that moved into the map, and the clean-up must free
// each object once and write to no field that has moved.
TEST(owning_pointers, a_refusal_after_the_containers_were_completed_frees_everything_once)
{
    const accepted_case cases[] = {
        {"a part in a map refused",
         [](owned_graph& g) {
             g.q.v = -1;
             g.r.slots["a"].value.reset(&g.p);
             g.r.slots["b"].value.reset(&g.q);
             g.r.slots["b"].plain = &g.p;
         },
         nullptr},
        {"an owned node refused",
         [](owned_graph& g) {
             g.y.v = -1;
             g.r.first.reset(&g.x);
             g.x.first.reset(&g.y);
             g.r.slots["a"].value.reset(&g.p);
         },
         nullptr},
        {"the root refused",
         [](owned_graph& g) {
             g.r.v = -1;
             g.r.first.reset(&g.x);
             g.r.slots["a"].value.reset(&g.p);
         },
         nullptr},
    };
    for (const accepted_case& c : cases) {
        SCOPED_TRACE(c.name);
        const live_count before;
        std::string library;
        {
            owned_graph g;
            c.link(g);
            graph_model writer;
            library = library_of(g.r, writer);
        }
        graph_model reader;
        trel::srl_bin s(reader);
        onode* back = nullptr;
        EXPECT_THROW(back = read_graph<onode>(library, s), trel::exception_read_failed);
        EXPECT_EQ(back, nullptr);
        EXPECT_TRUE(reader.live.empty());
        before.expect_same();
    }
}

// The map lies at the address of the item and of its base part: the walk
// after the read still reaches the parts in it, whose hooks refuse a
// negative value.
TEST(owning_pointers, parts_in_a_map_at_the_start_of_a_base_are_checked)
{
    for (const int v : {7, -7}) {
        SCOPED_TRACE(v);
        const live_count before;
        std::string library;
        {
            opart p;
            p.v = v;
            oitem item;
            item.slots["k"].value.reset(&p);
            graph_model writer;
            library = library_of(item, writer);
            (void)item.slots["k"].value.release();
        }
        graph_model reader;
        trel::srl_bin s(reader);
        if (v < 0) {
            EXPECT_THROW(read_graph<oitem>(library, s), trel::exception_read_failed);
        } else {
            std::unique_ptr<oitem> back(read_graph<oitem>(library, s));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->slots.at("k").value->v, 7);
        }
        before.expect_same();
    }
}

// Records read as a list: the objects handed back to the caller are its
// own, so no owning pointer may take one; without them handed back, one
// record may own another.
TEST(owning_pointers, lists_give_no_handed_back_object_a_second_owner)
{
    const live_count before;
    std::string records;
    {
        owned_graph g;
        g.r.first.reset(&g.x);
        graph_model writer;
        writer.set_id(&g.r, 0x10);
        writer.set_id(&g.x, 0x11);
        records = record_of(g.r, 0x10, writer) + record_of(g.x, 0x11, writer);
    }
    const std::vector<obj_id> ids{obj_id(0x10), obj_id(0x11)};
    {
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(records);
        void* out[2] = {};
        try {
            s.internalize_objects(is, ids.begin(), ids.end(), &onode::kmv_class, out);
            ADD_FAILURE() << "read";
        } catch (const trel::exception_read_failed& e) {
            EXPECT_NE(std::string(e.what()).find("handed to the caller"), std::string::npos) << e.what();
        }
        EXPECT_EQ(out[0], nullptr);
        EXPECT_TRUE(reader.live.empty());
        before.expect_same();
    }
    {
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(records);
        s.internalize_objects(is, ids.begin(), ids.end(), nullptr, nullptr);
        ASSERT_EQ(reader.live.size(), 2u);
        std::unique_ptr<onode> first(static_cast<onode*>(reader.live.at(0x10).ptr()));
        EXPECT_EQ(first->first.get(), reader.live.at(0x11).ptr());
        first.reset();
        before.expect_same();
    }
}

} // namespace
} // namespace srltest
