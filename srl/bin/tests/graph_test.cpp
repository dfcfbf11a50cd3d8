// Whole graphs written as one library and read back: which objects become
// records, how pointers come back, what the object model is told, and the
// failures of the reader.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "graph_support.h"
#include "srl_test_support.h"
#include "test_classes.h"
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

// A library whose records are given by the case; the reader expects a
// gnode root.
struct bad_library_case {
    const char* name;
    std::function<std::string()> bytes;
    // Checks the exception raised.
    std::function<void()> raise;
};

template <class E>
void expect_raised(const std::string& library, bool& ok)
{
    graph_model reader;
    trel::srl_bin s(reader);
    void* out = reinterpret_cast<void*>(1);
    std::istringstream is(library);
    try {
        s.internalize_graph(is, gnode::kmv_class, &out);
        ADD_FAILURE() << "no exception";
    } catch (const E&) {
        ok = true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "raised " << typeid(e).name() << ": " << e.what();
    }
    EXPECT_EQ(out, nullptr);
    // Nothing read stays with the model.
    EXPECT_TRUE(reader.live.empty());
}

TEST(graph, libraries_the_reader_refuses)
{
    graph_model writer;
    gnode r, x;
    r.a = &x;
    writer.set_id(&r, 0x10);
    writer.set_id(&x, 0x11);
    stranger st;
    const std::string root = record_of(r, 0x10, writer);
    const std::string target = record_of(x, 0x11, writer);
    const std::string stranger_as_target = record_of(st, 0x11, writer);
    const std::string stranger_unnamed = record_of(st, 0x12, writer);

    struct refused {
        const char* name;
        std::string library;
        // 0 no library, 1 not found, 2 unexpected type, 3 read failed
        int raises;
        bool makes_stranger;
    };
    const refused cases[] = {
        {"empty stream", "", 0, false},
        {"a record where the library header should be", root, 0, false},
        {"count 0", library_from({}), 1, false},
        {"negative count", std::string("LIB\0", 4) + le64(-3) + le64(0), 1, false},
        {"root of an unrelated class", library_from({stranger_unnamed}), 2, false},
        {"record of a class its pointer does not expect", library_from({root, stranger_as_target}), 2, false},
        {"record no pointer names", library_from({root, target, stranger_unnamed}), 3, false},
        {"one object twice", library_from({root, target, target}), 3, false},
        {"count beyond the records", library_from({root, target}).replace(4, 8, le64(3)), 3, false},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.name);
        const int made = stranger::made;
        bool ok = false;
        switch (c.raises) {
        case 0:
            expect_raised<trel::exception_no_object_library>(c.library, ok);
            break;
        case 1:
            expect_raised<trel::exception_object_not_found>(c.library, ok);
            break;
        case 2:
            expect_raised<trel::exception_unexpected_type_in_stream>(c.library, ok);
            break;
        default:
            expect_raised<trel::exception_read_failed>(c.library, ok);
            break;
        }
        EXPECT_TRUE(ok);
        // Classes a record may not have are refused before an object is made.
        EXPECT_EQ(stranger::made, made);
    }
}

// A root whose one record names many objects: reading its body grows the
// reader's table of ids after the root's own entry was made.
struct gfan {
    std::vector<gnode*> items;
    static void kmv_class_init(trel::cls<gfan>& c) { c.member(&gfan::items, "items"); }
    static inline trel::cls<gfan> kmv_class{"srltest::gfan"};
};

TEST(graph, a_root_naming_many_objects_is_read_once_and_pointed_at_by_them)
{
    constexpr std::size_t count = 300;
    std::vector<gnode> n(count);
    gfan root;
    graph_model writer;
    writer.set_id(&root, 1);
    for (std::size_t i = 0; i < count; ++i) {
        writer.set_id(&n[i], 1000 + i);
        n[i].v = int(i);
        n[i].a = &n[(i + 1) % count];
        root.items.push_back(&n[i]);
    }
    const std::string library = library_of(root, writer);
    {
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(library);
        void* out = nullptr;
        s.internalize_graph(is, gfan::kmv_class, &out);
        auto* back = static_cast<gfan*>(out);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->items.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_NE(back->items[i], nullptr) << i;
            EXPECT_EQ(back->items[i]->v, int(i));
            EXPECT_EQ(back->items[i]->a, back->items[(i + 1) % count]) << i;
        }
        for (gnode* item : back->items)
            delete item;
        delete back;
    }
    // The root's record once more at the end: refused as read twice.
    graph_model reader;
    trel::srl_bin s(reader);
    std::string twice = library + record_of(root, 1, writer);
    twice.replace(4, 8, le64(record_count(library) + 1));
    std::istringstream is(twice);
    void* out = nullptr;
    EXPECT_THROW(s.internalize_graph(is, gfan::kmv_class, &out), trel::exception_read_failed);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(reader.live.empty());
}

TEST(graph, root_the_model_skips_is_not_found)
{
    struct skipping : graph_model {
        bool do_internalize(obj_id, trel::obj_version, trel::obj_ref& r, const trel::srl_bin_node_class*) override
        {
            r = trel::obj_ref::null();
            return false;
        }
    } reader;
    gnode r;
    graph_model writer;
    trel::srl_bin s(reader);
    EXPECT_THROW(read_graph<gnode>(library_of(r, writer), s), trel::exception_object_not_found);
}

// Hands in its own object for the record of one id, to be filled.
struct handing_model : graph_model {
    bool do_internalize(obj_id id, trel::obj_version, trel::obj_ref& r, const trel::srl_bin_node_class*) override
    {
        r = id == handed_id ? trel::obj_ref(gnode::kmv_class, handed) : trel::obj_ref::null();
        return true;
    }
    obj_id handed_id;
    gnode* handed = nullptr;
};

// The model learns which objects the read made (their records may be
// entered without a search) and which it handed in itself.
TEST(graph, the_model_is_told_which_objects_the_read_made)
{
    gnode r, x, y;
    r.a = &x;
    x.a = &y;
    graph_model writer;
    const std::string library = library_of(r, writer);
    const auto id_of = [&](gnode& n) { return writer.objectid(trel::obj_ref(gnode::kmv_class, &n)); };

    handing_model reader;
    gnode mine;
    reader.handed = &mine;
    reader.handed_id = id_of(x);
    trel::srl_bin s(reader);
    gnode* root = read_graph<gnode>(library, s);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->a, &mine);
    EXPECT_EQ(reader.live.size(), 3u);
    EXPECT_EQ(reader.made_ids, (std::set<std::uint64_t>{id_of(r).value(), id_of(y).value()}));
    // Told of each object as it was made, not of the one handed in.
    EXPECT_EQ(reader.announced, (std::set<const void*>{root, mine.a}));
    delete mine.a;
    delete root;
}

TEST(graph, failure_leaves_handed_in_objects_to_the_model_and_no_field_pointing_at_what_is_gone)
{
    // r -> x -> r, and x -> y where y is nowhere to be found: the pointer to
    // r is set before the one to y fails.
    gnode r, x, y;
    x.v = 2;
    r.a = &x;
    x.a = &r;
    x.b = &y;
    graph_model writer;
    writer.declined.insert(&y);
    const std::string library = library_of(r, writer);

    handing_model reader;
    gnode mine;
    mine.v = 77;
    reader.handed = &mine;
    reader.handed_id = writer.objectid(trel::obj_ref(gnode::kmv_class, &x));
    trel::srl_bin s(reader);
    EXPECT_THROW(read_graph<gnode>(library, s), trel::exception_unresolved_pointer);
    // Filled from the record, not destroyed, and not left pointing at the
    // root read (which is gone).
    EXPECT_EQ(mine.v, 2);
    EXPECT_EQ(mine.a, nullptr);
    EXPECT_EQ(mine.b, nullptr);
    // The model keeps the object it handed in, and nothing else.
    ASSERT_EQ(reader.live.size(), 1u);
    EXPECT_EQ(reader.live.begin()->second.ptr(), &mine);
}

TEST(graph, handed_in_object_cut_short_points_at_nothing_read)
{
    // r -> x -> r: x, handed in, points back at the root read before it, so
    // that pointer is set while x is read. Cut anywhere inside x's record,
    // the read fails and x must not be left pointing at the root, which the
    // failed read destroys.
    gnode r, x;
    x.v = 2;
    r.a = &x;
    x.a = &r;
    x.b = &r;
    graph_model writer;
    const std::string library = library_of(r, writer);
    ASSERT_EQ(record_count(library), 2);
    std::int64_t root_size = 0;
    std::memcpy(&root_size, library.data() + 20 + 12, 8);
    const std::size_t x_begins = std::size_t(20 + root_size);
    ASSERT_LT(x_begins, library.size());

    for (std::size_t n = x_begins + 1; n < library.size(); ++n) {
        handing_model reader;
        gnode mine;
        reader.handed = &mine;
        reader.handed_id = writer.objectid(trel::obj_ref(gnode::kmv_class, &x));
        trel::srl_bin s(reader);
        EXPECT_THROW(read_graph<gnode>(library.substr(0, n), s), trel::exception) << "cut at " << n;
        EXPECT_EQ(mine.a, nullptr) << "cut at " << n;
        EXPECT_EQ(mine.b, nullptr) << "cut at " << n;
        EXPECT_TRUE(reader.live.empty()) << "cut at " << n;
    }
    // Whole, both pointers reach the root.
    handing_model reader;
    gnode mine;
    reader.handed = &mine;
    reader.handed_id = writer.objectid(trel::obj_ref(gnode::kmv_class, &x));
    trel::srl_bin s(reader);
    gnode* back = read_graph<gnode>(library, s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->a, &mine);
    EXPECT_EQ(mine.a, back);
    EXPECT_EQ(mine.b, back);
    delete back;
}

TEST(graph, handed_in_object_of_another_class_is_refused)
{
    struct wrong_model : graph_model {
        bool do_internalize(obj_id, trel::obj_version, trel::obj_ref& r, const trel::srl_bin_node_class*) override
        {
            r = trel::obj_ref(stranger::kmv_class, &other);
            return true;
        }
        stranger other;
    } reader;
    gnode r;
    r.v = 5;
    graph_model writer;
    trel::srl_bin s(reader);
    EXPECT_THROW(read_graph<gnode>(library_of(r, writer), s), trel::exception_unexpected_type_in_stream);
    EXPECT_EQ(reader.other.d, 0);
}

TEST(graph, cut_at_every_byte_raises_and_leaves_nothing)
{
    target t1, t2;
    t1.v = 1;
    t1.next = &t2;
    t2.v = 2;
    all_kinds a;
    a.name = "root";
    a.numbers = {1, 2, 3};
    a.words = {"a", "bc"};
    a.points = {{1, 2}};
    a.names = {{4, "four"}};
    a.ptr = &t1;
    a.targets = {&t2, nullptr};
    graph_model writer;
    const std::string library = library_of(a, writer);
    ASSERT_EQ(record_count(library), 3);
    for (std::size_t n = 0; n < library.size(); ++n) {
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(library.substr(0, n));
        void* out = nullptr;
        EXPECT_THROW(s.internalize_graph(is, all_kinds::kmv_class, &out), trel::exception) << "cut at " << n;
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(reader.live.empty()) << "cut at " << n;
    }
    // And whole, it reads.
    graph_model reader;
    trel::srl_bin s(reader);
    all_kinds* back = read_graph<all_kinds>(library, s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->names.at(4), "four");
    ASSERT_NE(back->ptr, nullptr);
    EXPECT_EQ(back->ptr->next, back->targets[0]);
    EXPECT_EQ(back->targets[0]->v, 2);
    delete back->ptr;
    delete back->targets[0];
    delete back;
}

TEST(graph, model_is_told_in_order)
{
    gnode r, x;
    r.a = &x;
    graph_model writer;
    graph_model reader;
    trel::srl_bin s(reader);
    gnode* back = read_graph<gnode>(library_of(r, writer), s);
    EXPECT_EQ(reader.calls, (std::vector<std::string>{"begin", "made", "internalized", "made", "internalized", "all",
                                                      "resolve", "complete"}));
    delete_graph(back);
}

TEST(graph, records_read_one_by_one_and_as_a_list)
{
    gnode r, x;
    r.a = &x;
    stranger st;
    st.d = 2.5;
    graph_model writer;
    writer.set_id(&x, 0x11);
    const std::vector<std::string> records{record_of(r, 0x10, writer), record_of(x, 0x11, writer),
                                           record_of(st, 0x12, writer)};
    std::string all;
    for (const std::string& rec : records)
        all += rec;
    const std::vector<obj_id> ids{obj_id(0x10), obj_id(0x11), obj_id(0x12)};

    {
        // Any class; pointers resolved at the end.
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(all);
        s.internalize_objects(is, ids.begin(), ids.end());
        ASSERT_EQ(reader.live.size(), 3u);
        auto* r_back = static_cast<gnode*>(reader.live.at(0x10).ptr());
        EXPECT_EQ(r_back->a, reader.live.at(0x11).ptr());
        EXPECT_EQ(static_cast<stranger*>(reader.live.at(0x12).ptr())->d, 2.5);
        EXPECT_EQ(reader.calls.front(), "begin");
        for (auto& [id, ref] : reader.live)
            ref.cls()->destroy(ref.ptr());
    }
    {
        // Fewer ids than records: stops after them.
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(all);
        void* out[2] = {};
        s.internalize_objects(is, ids.begin(), ids.begin() + 2, &gnode::kmv_class, out);
        ASSERT_NE(out[0], nullptr);
        EXPECT_EQ(static_cast<gnode*>(out[0])->a, out[1]);
        delete static_cast<gnode*>(out[0]);
        delete static_cast<gnode*>(out[1]);
    }
    {
        // Every record must be of the class asked for: the stranger is
        // refused before it is made, and what was read goes again.
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(all);
        void* out[3] = {};
        const int made = stranger::made;
        EXPECT_THROW(s.internalize_objects(is, ids.begin(), ids.end(), &gnode::kmv_class, out),
                     trel::exception_unexpected_type_in_stream);
        EXPECT_EQ(stranger::made, made);
        EXPECT_EQ(out[0], nullptr);
        EXPECT_TRUE(reader.live.empty());
    }
    {
        // One at a time: pointers stay queued.
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(all);
        trel::obj_ref first;
        trel::object_meta meta;
        s.internalize_object(is, first, meta);
        EXPECT_EQ(meta.id(), obj_id(0x10));
        std::vector<std::pair<obj_id, void**>> queued;
        s.get_int_queue(std::back_inserter(queued));
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].first, obj_id(0x11));
        EXPECT_EQ(queued[0].second, reinterpret_cast<void**>(&static_cast<gnode*>(first.ptr())->a));
        EXPECT_TRUE(reader.live.empty());
        s.reset();
        queued.clear();
        s.get_int_queue(std::back_inserter(queued));
        EXPECT_TRUE(queued.empty());
        first.cls()->destroy(first.ptr());
    }
}

// Reading one object and finishing it later is the XML reader's way; the
// binary reader refuses each step with a bare text and leaves the stream
// and the pointers it still holds from earlier reads as they were.
TEST(graph, one_object_then_end_reads_are_refused_with_a_text)
{
    gnode r, x;
    r.a = &x;
    graph_model writer;
    writer.set_id(&x, 0x11);
    const std::string records = record_of(r, 0x10, writer) + record_of(x, 0x11, writer);

    graph_model reader;
    trel::srl_bin s(reader);
    std::istringstream is(records);
    trel::obj_ref first;
    trel::object_meta meta;
    s.internalize_object(is, first, meta);
    const std::streampos at = is.tellg();
    const std::vector<std::string> calls = reader.calls;

    struct refused_case {
        const char* name;
        std::function<void()> call;
    };
    void* out = &r;
    const trel::cls_base* cls = &gnode::kmv_class;
    void* obj = &r;
    trel::obj_ref end_ref = first;
    const std::vector<refused_case> cases{
        {"object as a class part", [&] { s.internalize_object(is, gnode::kmv_class, &out); }},
        {"object of any class", [&] { s.internalize_object(is, cls, obj); }},
        {"end of an object", [&] { s.internalize_end(end_ref); }},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "nothing raised";
        } catch (const char* text) {
            EXPECT_STREQ(text, "not yet implemented");
        }
        EXPECT_TRUE(is.good());
        EXPECT_EQ(is.tellg(), at);
        EXPECT_EQ(reader.calls, calls);
        std::vector<std::pair<obj_id, void**>> queued;
        s.get_int_queue(std::back_inserter(queued));
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].first, obj_id(0x11));
    }
    // Nothing was handed out or changed: the arguments are as given.
    EXPECT_EQ(out, &r);
    EXPECT_EQ(cls, &gnode::kmv_class);
    EXPECT_EQ(obj, &r);
    EXPECT_EQ(end_ref.ptr(), first.ptr());

    // The next record reads as if nothing had happened.
    trel::obj_ref second;
    s.internalize_object(is, second, meta);
    ASSERT_NE(second.ptr(), nullptr);
    EXPECT_EQ(meta.id(), obj_id(0x11));
    s.reset();
    first.cls()->destroy(first.ptr());
    second.cls()->destroy(second.ptr());
}

} // namespace
} // namespace srltest
