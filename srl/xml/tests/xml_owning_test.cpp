// Owning pointers (std::unique_ptr members) read from a document: the same
// rules as the binary reader's. An object gets at most one owner, never the
// object handed to the caller, one the model holds or one that owns its
// owner; whatever is refused, and whenever the read fails, every object it
// made is freed exactly once.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "srl/bin/tests/owning_classes.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"
#include "xml_test_classes.h"

namespace {

using srltest::onode;
using srltest::opart;
using trel::obj_id;

// Writes objects under ids 0x100 up in the order it meets them, and leaves
// out those it is told to (their ids are still written where they are named).
class id_writer : public trel::default_object_model {
public:
    // Returning null leaves the object out of the document. Otherwise the result points to the one
    // _meta member, which the next call overwrites.
    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        if (declined.contains(r.get_concrete_ref().ptr()))
            return nullptr;
        _meta.id(objectid(r));
        return &_meta;
    }
    obj_id objectid(const trel::obj_ref& r) override
    {
        const void* whole = r.get_concrete_ref().ptr();
        if (!whole)
            return obj_id::null();
        // The size is taken before the insertion, so the first object gets 0x100 and the second
        // 0x101. An object met again keeps its first id, whether it is asked for here or through
        // do_externalize.
        const auto [it, added] = _ids.try_emplace(whole, obj_id(0x100 + _ids.size()));
        return it->second;
    }
    // To be filled before writing starts, with the addresses of the objects to leave out.
    std::set<const void*> declined;

private:
    std::map<const void*, obj_id> _ids;
    trel::object_meta _meta;
};

// Knows one node from outside the document.
class holding_model : public xt::recording_model {
public:
    trel::obj_ref find(const obj_id& id) override
    {
        return id == held_id ? trel::obj_ref(onode::kmv_class, held) : trel::obj_ref::null();
    }
    obj_id held_id;
    // Not owned: the test keeps the object, and it has to outlive the read.
    onode* held = nullptr;
};

// The objects are plain members, yet the cases put their addresses into owning pointers. That
// works only because the destructor takes the links apart first.
struct owned_graph {
    onode r, x, y;
    opart p, q;
    owned_graph()
    {
        // Different values let a test tell after reading which object it has reached.
        r.v = 1;
        x.v = 2;
        y.v = 3;
        p.v = 4;
        q.v = 5;
    }
    // The links point to members of this very object, so a graph has to stay where it was built.
    owned_graph(const owned_graph&) = delete;
    owned_graph& operator=(const owned_graph&) = delete;
    ~owned_graph()
    {
        // Must run before the members are destroyed: an owning pointer still set would delete an
        // object that did not come from new, in some cases twice.
        for (onode* n : {&r, &x, &y})
            n->disown();
    }
};

struct xml_owning_case {
    const char* name;
    // Sets the links of a fresh graph; what it leaves alone is not reached from r and so stays out
    // of the document.
    std::function<void(owned_graph&)> link;
    bool model_holds_x;
    // A part of the refusal's message; null: refused by a hook.
    const char* says;
};

TEST(xml_owning_pointers, documents_that_give_an_object_a_second_owner_are_refused)
{
    const xml_owning_case cases[] = {
        {"two owning pointers name one object",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.r.second.reset(&g.x);
         },
         false, "two owning pointers"},
        {"two slots of a map own one part",
         [](owned_graph& g) {
             g.r.slots["a"].value.reset(&g.p);
             g.r.slots["b"].value.reset(&g.p);
         },
         false, "two owning pointers"},
        {"owners in two objects",
         [](owned_graph& g) {
             // The second owner sits in y, which is reached through a plain pointer, so owners
             // have to be compared over the whole document and not within one object.
             g.r.first.reset(&g.x);
             g.r.plain = &g.y;
             g.y.second.reset(&g.x);
         },
         false, "two owning pointers"},
        {"an owning pointer names the root",
         [](owned_graph& g) {
             g.r.first.reset(&g.x);
             g.x.second.reset(&g.r);
         },
         false, "handed to the caller"},
        {"two objects own each other",
         [](owned_graph& g) {
             // Neither object is the root and each has exactly one owner, so counting owners finds
             // nothing wrong; only following the chain from x to y and back to x does.
             g.r.plain = &g.x;
             g.x.first.reset(&g.y);
             g.y.first.reset(&g.x);
         },
         false, "owns itself"},
        {"an owning pointer names an object the model holds", [](owned_graph& g) { g.r.first.reset(&g.x); }, true,
         "not made by this read"},
        // Refused by a hook once the fields are set and the maps completed.
        {"a part in a map refused",
         [](owned_graph& g) {
             // The negative value makes the hook refuse q, at a time when the map already owns
             // both parts and slot b points across to p.
             g.q.v = -1;
             g.r.slots["a"].value.reset(&g.p);
             g.r.slots["b"].value.reset(&g.q);
             g.r.slots["b"].plain = &g.p;
         },
         false, nullptr},
        {"an owned node refused",
         [](owned_graph& g) {
             // The refused node is the last of a chain, r owning x and x owning y, so freeing has
             // to follow the owners without freeing a node twice.
             g.y.v = -1;
             g.r.first.reset(&g.x);
             g.x.first.reset(&g.y);
         },
         false, nullptr},
    };
    for (const xml_owning_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before anything is built, so that the counts at the end show what the read left
        // behind.
        const int nodes = onode::live;
        const int parts = opart::live;
        std::string text;
        obj_id x_id;
        {
            // The graph ends with this block, before the read, so its objects do not appear in the
            // final counts.
            owned_graph g;
            c.link(g);
            id_writer writer;
            // The document then names x by its id without containing it, and the reader has to ask
            // its model.
            if (c.model_holds_x)
                writer.declined.insert(&g.x);
            std::ostringstream os;
            trel::srl_xml(writer).externalize_graph(os, onode::kmv_class, &g.r);
            text = os.str();
            // Asked while the graph still exists, since ids go by address. For an x that was
            // written or named this returns the id already given.
            x_id = writer.objectid(trel::obj_ref(onode::kmv_class, &g.x));
        }
        onode held;
        holding_model reader;
        if (c.model_holds_x) {
            reader.held_id = x_id;
            reader.held = &held;
        }
        std::istringstream is(text);
        // Any address but null will do: the check below then proves that the failed read cleared
        // the pointer.
        void* out = &is;
        try {
            trel::srl_xml(reader).internalize_graph(is, onode::kmv_class, &out);
            ADD_FAILURE() << "read";
        } catch (const trel::exception_read_failed& e) {
            // Refusals by a hook are recognised by the word negative, which goes with the -1 set
            // in those cases.
            if (c.says)
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            else
                EXPECT_NE(std::string(e.what()).find("negative"), std::string::npos) << e.what();
        }
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(reader.told.empty());
        EXPECT_EQ(held.first, nullptr);
        // The one extra node is held, which belongs to the test and has to survive the refusal
        // untouched.
        EXPECT_EQ(onode::live, nodes + 1);
        EXPECT_EQ(opart::live, parts);
    }
}

TEST(xml_owning_pointers, owners_and_plain_pointers_round_trip)
{
    const int nodes = onode::live;
    const int parts = opart::live;
    std::string text;
    {
        owned_graph g;
        g.r.first.reset(&g.x);
        g.r.plain = &g.x;
        g.x.second.reset(&g.y);
        // A way back to the root is allowed through a plain pointer; the same link through an
        // owning one would be refused.
        g.y.plain = &g.r;
        g.r.slots["a"].value.reset(&g.p);
        g.r.slots["b"].value.reset(&g.q);
        g.r.slots["b"].plain = &g.p;
        id_writer writer;
        std::ostringstream os;
        trel::srl_xml(writer).externalize_graph(os, onode::kmv_class, &g.r);
        text = os.str();
    }
    xt::recording_model reader;
    std::istringstream is(text);
    void* out = nullptr;
    trel::srl_xml(reader).internalize_graph(is, onode::kmv_class, &out);
    std::unique_ptr<onode> back(static_cast<onode*>(out));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->first, nullptr);
    // Compares addresses: both pointers must lead to one object, not to two equal ones.
    EXPECT_EQ(back->plain, back->first.get());
    ASSERT_NE(back->first->second, nullptr);
    EXPECT_EQ(back->first->second->v, 3);
    EXPECT_EQ(back->first->second->plain, back.get());
    ASSERT_EQ(back->slots.size(), 2u);
    // Using at() makes a missing key throw, where the index operator would add an empty slot.
    EXPECT_EQ(back->slots.at("a").value->v, 4);
    EXPECT_EQ(back->slots.at("b").plain, back->slots.at("a").value.get());
    // The root owns everything else.
    back.reset();
    EXPECT_EQ(onode::live, nodes);
    EXPECT_EQ(opart::live, parts);
}

// Objects read one by one are each handed to the caller: none may be owned.
TEST(xml_owning_pointers, objects_read_one_by_one_are_the_callers)
{
    const int nodes = onode::live;
    std::string text;
    {
        owned_graph g;
        g.r.first.reset(&g.x);
        id_writer writer;
        std::ostringstream os;
        trel::srl_xml w(writer);
        w.externalize_object(os, onode::kmv_class, &g.r);
        // x is written as an object of its own although r.first owns it, so the document gives it
        // two claims: the owning pointer and the caller.
        w.externalize_object(os, onode::kmv_class, &g.x);
        text = os.str();
    }
    xt::recording_model reader;
    trel::srl_xml r(reader);
    std::istringstream is(text);
    void* first = nullptr;
    void* second = nullptr;
    r.internalize_object(is, onode::kmv_class, &first);
    r.internalize_object(is, onode::kmv_class, &second);
    trel::obj_ref root(onode::kmv_class, first);
    // The conflict is raised only here, when the reading is ended; the two reads before it
    // succeed.
    EXPECT_THROW(r.internalize_end(root), trel::exception_read_failed);
    EXPECT_EQ(root.ptr(), nullptr);
    EXPECT_TRUE(reader.told.empty());
    // The reader has freed both objects, so first and second now dangle and must not be deleted by
    // the test.
    EXPECT_EQ(onode::live, nodes);
}

} // namespace
