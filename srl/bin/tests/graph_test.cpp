// Whole graphs written as one library and read back: which objects become
// records, how pointers come back, what the object model is told, and the
// failures of the reader.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "graph_support.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/srl_exceptions.h"

namespace srltest {
namespace {

using trel::obj_id;

// The graph is built over three nodes r (the root), x and y; the check sees
// the root read back and the originals.
struct graph_case {
    const char* name;
    std::function<void(gnode& r, gnode& x, gnode& y)> build;
    std::int64_t records;
    // Written but not as records; the reading model knows x by its id.
    bool decline_x = false;
    bool reader_knows_x = false;
    bool throw_on_unresolved = true;
    std::function<void(const gnode* back, const gnode& x)> check;
};

TEST(graph, round_trips)
{
    const graph_case cases[] = {
        {"self pointer written once", [](gnode& r, gnode&, gnode&) { r.a = &r; }, 1, false, false, true,
         [](const gnode* back, const gnode&) {
             EXPECT_EQ(back->a, back);
             EXPECT_EQ(back->b, nullptr);
         }},
        {"mutual pointers",
         [](gnode& r, gnode& x, gnode&) {
             r.a = &x;
             x.a = &r;
         },
         2, false, false, true,
         [](const gnode* back, const gnode& x) {
             ASSERT_NE(back->a, nullptr);
             EXPECT_NE(back->a, &x);
             EXPECT_EQ(back->a->v, 2);
             EXPECT_EQ(back->a->a, back);
         }},
        {"two pointers to one target",
         [](gnode& r, gnode& x, gnode&) {
             r.a = &x;
             r.b = &x;
         },
         2, false, false, true,
         [](const gnode* back, const gnode&) {
             ASSERT_NE(back->a, nullptr);
             EXPECT_EQ(back->a, back->b);
             EXPECT_EQ(back->a->v, 2);
         }},
        {"chain through two objects",
         [](gnode& r, gnode& x, gnode& y) {
             r.a = &x;
             x.b = &y;
             y.a = &x;
         },
         3, false, false, true,
         [](const gnode* back, const gnode&) {
             ASSERT_NE(back->a, nullptr);
             ASSERT_NE(back->a->b, nullptr);
             EXPECT_EQ(back->a->b->v, 3);
             EXPECT_EQ(back->a->b->a, back->a);
         }},
        {"declined object found by the reading model",
         [](gnode& r, gnode& x, gnode& y) {
             r.a = &x;
             // Reachable only through x: left out with it.
             x.a = &y;
         },
         1, true, true, true, [](const gnode* back, const gnode& x) { EXPECT_EQ(back->a, &x); }},
        {"declined object unknown, unresolved read as null",
         [](gnode& r, gnode& x, gnode&) {
             r.a = &x;
             r.b = &r;
         },
         1, true, false, false,
         [](const gnode* back, const gnode&) {
             EXPECT_EQ(back->a, nullptr);
             EXPECT_EQ(back->b, back);
         }},
    };
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.name);
        gnode r, x, y;
        r.v = 1;
        x.v = 2;
        y.v = 3;
        c.build(r, x, y);
        graph_model writer;
        if (c.decline_x)
            writer.declined.insert(&x);
        const std::string library = library_of(r, writer);
        EXPECT_EQ(record_count(library), c.records);

        graph_model reader;
        if (c.reader_knows_x)
            reader.known[writer.objectid(trel::obj_ref(gnode::kmv_class, &x)).value()] =
                trel::obj_ref(gnode::kmv_class, &x);
        trel::srl_bin s(reader);
        s.throw_on_unresolved(c.throw_on_unresolved);
        gnode* back = read_graph<gnode>(library, s);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->v, 1);
        c.check(back, x);
        // Every object read was told to the model under its id.
        EXPECT_EQ(reader.live.size(), std::size_t(c.records));
        if (c.reader_knows_x) {
            back->a = nullptr;
        }
        delete_graph(back);
    }
}

TEST(graph, declined_object_unknown_to_the_reader_is_an_unresolved_pointer)
{
    gnode r, x;
    r.a = &x;
    graph_model writer;
    writer.declined.insert(&x);
    writer.set_id(&x, 0xabc);
    const std::string library = library_of(r, writer);

    graph_model reader;
    trel::srl_bin s(reader);
    try {
        read_graph<gnode>(library, s);
        ADD_FAILURE() << "no exception";
    } catch (const trel::exception_unresolved_pointer& e) {
        EXPECT_EQ(e.id(), obj_id(0xabc));
        EXPECT_EQ(std::string(e.what()), "unresolved object reference: srltest::gnode 0000000000000abc");
    }
    // The root read is gone again, from the model too.
    EXPECT_TRUE(reader.live.empty());
}

} // namespace
} // namespace srltest
