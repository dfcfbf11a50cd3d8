// How a graph is put into records: the objects a record points to, the order
// the records take, the model's part in each pass, and the record frame that
// is laid out by hand against the one the part serializers write.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "graph_support.h"
#include "srl/bin/object_record.h"
#include "srl/bin/ptr_targets.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl_test_support.h"

namespace srltest {
namespace {

struct gw_other {
    int w = 0;
    static void kmv_class_init(trel::cls<gw_other>& c) { c.member(&gw_other::w, "w"); }
    static inline trel::cls<gw_other> kmv_class{"srltest::gw_other"};
};

TEST(graph_write, targets_in_the_order_added_each_address_once)
{
    int cells[40] = {};
    const trel::cls_base& a = gnode::kmv_class;
    const trel::cls_base& b = gw_other::kmv_class;
    struct targets_case {
        const char* name;
        std::vector<trel::obj_ref> added;
        std::vector<trel::obj_ref> expected;
    };
    // Many targets, most of them twice, highest address first: the order
    // added stays, not the order in memory.
    std::vector<trel::obj_ref> many_added, many_expected;
    for (int i = 39; i >= 0; --i) {
        many_added.push_back({a, &cells[i]});
        many_expected.push_back({a, &cells[i]});
        // Repeats of targets added before.
        if (i % 3 != 0 && i < 39)
            many_added.push_back({a, &cells[i + 1]});
    }
    const targets_case cases[] = {
        {"none", {}, {}},
        {"one", {{a, &cells[2]}}, {{a, &cells[2]}}},
        {"out of address order", {{a, &cells[3]}, {a, &cells[0]}, {a, &cells[2]}},
         {{a, &cells[3]}, {a, &cells[0]}, {a, &cells[2]}}},
        {"repeats dropped", {{a, &cells[1]}, {a, &cells[0]}, {a, &cells[1]}, {a, &cells[0]}},
         {{a, &cells[1]}, {a, &cells[0]}}},
        // One address seen as two classes: the first one added stays.
        {"first class at an address stays", {{b, &cells[2]}, {a, &cells[1]}, {a, &cells[2]}},
         {{b, &cells[2]}, {a, &cells[1]}}},
        {"many", many_added, many_expected},
    };
    for (const targets_case& c : cases) {
        SCOPED_TRACE(c.name);
        trel::ptr_targets t;
        auto into = std::inserter(t, t.begin());
        for (const trel::obj_ref& r : c.added)
            *into++ = r;
        EXPECT_EQ(t.finish(), c.expected);
        // Finishing again changes nothing; clearing leaves none.
        EXPECT_EQ(t.finish(), c.expected);
        t.clear();
        EXPECT_TRUE(t.finish().empty());
    }
}

// The object ids of the records of a library, in the order written.
std::vector<std::uint64_t> gw_record_ids(const std::string& library)
{
    std::vector<std::uint64_t> ids;
    std::size_t at = 20;
    while (at + 88 <= library.size()) {
        std::int64_t total = 0;
        std::uint64_t id = 0;
        std::memcpy(&total, library.data() + at + 12, 8);
        std::memcpy(&id, library.data() + at + 76, 8);
        ids.push_back(id);
        if (total <= 0)
            break;
        at += std::size_t(total);
    }
    return ids;
}

TEST(graph_write, records_taken_lowest_id_first_among_those_found)
{
    gnode root;
    gnode n[5];
    // Found from the root: n[3] and n[1]; n[1] leads to n[2], n[3] to n[0]
    // and back to the root. The ids run against the addresses (n[i] has
    // 24 - i), so the order by address would differ.
    root.a = &n[3];
    root.b = &n[1];
    n[1].a = &n[2];
    n[3].a = &n[0];
    n[3].b = &root;
    n[0].a = &n[1];
    graph_model model;
    model.set_id(&root, 10);
    for (int i = 0; i < 5; ++i)
        model.set_id(&n[i], std::uint64_t(24 - i));
    const std::string library = library_of(root, model);
    // 21 (n[3]) before 23 (n[1]); n[0] (24), found from n[3], comes after
    // n[2] (22), found from n[1].
    EXPECT_EQ(gw_record_ids(library), (std::vector<std::uint64_t>{10, 21, 23, 22, 24}));
    EXPECT_EQ(record_count(library), 5);
    std::int64_t total = 0;
    std::memcpy(&total, library.data() + 12, 8);
    EXPECT_EQ(total, std::int64_t(library.size()) - 20);

    // Writing again with the same serializer gives the same bytes.
    trel::srl_bin s(model);
    std::ostringstream first, second;
    s.externalize_graph(first, gnode::kmv_class, &root);
    s.externalize_graph(second, gnode::kmv_class, &n[4]);
    EXPECT_EQ(first.str(), library);
    EXPECT_EQ(gw_record_ids(second.str()), std::vector<std::uint64_t>{20});
}

struct gw_fan {
    std::vector<gnode*> items;
    static void kmv_class_init(trel::cls<gw_fan>& c) { c.member(&gw_fan::items, "items"); }
    static inline trel::cls<gw_fan> kmv_class{"srltest::gw_fan"};
};

TEST(graph_write, many_objects_found_at_once_taken_in_id_order)
{
    // Every node is found from the root, in shuffled order, under ids that
    // follow neither the addresses nor that order; the nodes' own pointers
    // lead only to nodes already found.
    constexpr std::size_t count = 300;
    std::vector<gnode> n(count);
    gw_fan root;
    graph_model model;
    model.set_id(&root, 1);
    std::uint64_t seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
        model.set_id(&n[i], 1000 + (i * 7919) % count);
        root.items.push_back(&n[i]);
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        n[i].a = &n[(seed >> 33) % count];
    }
    for (std::size_t i = count - 1; i > 0; --i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(root.items[i], root.items[(seed >> 33) % (i + 1)]);
    }
    std::vector<std::uint64_t> expected{1};
    for (std::size_t i = 0; i < count; ++i)
        expected.push_back(1000 + i);
    EXPECT_EQ(gw_record_ids(library_of(root, model)), expected);
}

// Counts what the model is asked, in order.
class gw_asking_model : public graph_model {
public:
    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        asked.push_back("meta " + std::to_string(graph_model::objectid(r).value()));
        return graph_model::do_externalize(r);
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        const trel::obj_id id = graph_model::objectid(r);
        asked.push_back("id " + std::to_string(id.value()));
        return id;
    }
    std::vector<std::string> asked;
};

TEST(graph_write, model_asked_for_every_record_before_any_is_written)
{
    gnode root, x;
    root.a = &x;
    root.b = &x;
    x.a = &root;
    gw_asking_model model;
    model.set_id(&root, 1);
    model.set_id(&x, 2);
    library_of(root, model);
    // Preparing: each record's meta, then the ids it refers to (each once);
    // writing: the id of every pointer in the bodies, null ones too.
    const std::vector<std::string> expected = {"meta 1", "id 1", "id 2", "meta 2", "id 2",
                                               "id 1",   "id 2", "id 2", "id 1",   "id 0"};
    EXPECT_EQ(model.asked, expected);
}

// Objects met through pointers to a polymorphic base, of several most
// derived classes in turn: each is written as its own class.
struct gw_shape {
    int n = 0;
    virtual ~gw_shape() = default;
    static void kmv_class_init(trel::cls<gw_shape>& c) { c.member(&gw_shape::n, "n"); }
    static inline trel::cls<gw_shape> kmv_class{"srltest::gw_shape"};
};

struct gw_square : gw_shape {
    double side = 0;
    static void kmv_class_init(trel::cls<gw_square>& c)
    {
        c.base<gw_shape>();
        c.member(&gw_square::side, "side");
    }
    static inline trel::cls<gw_square> kmv_class{"srltest::gw_square"};
};

struct gw_circle : gw_shape {
    std::int64_t radius = 0;
    std::int64_t centre = 0;
    static void kmv_class_init(trel::cls<gw_circle>& c)
    {
        c.base<gw_shape>();
        c.member(&gw_circle::radius, "radius");
        c.member(&gw_circle::centre, "centre");
    }
    static inline trel::cls<gw_circle> kmv_class{"srltest::gw_circle"};
};

struct gw_shapes {
    std::vector<gw_shape*> items;
    ~gw_shapes()
    {
        for (gw_shape* s : items)
            delete s;
    }
    static void kmv_class_init(trel::cls<gw_shapes>& c) { c.member(&gw_shapes::items, "items"); }
    static inline trel::cls<gw_shapes> kmv_class{"srltest::gw_shapes"};
};

TEST(graph_write, objects_behind_base_pointers_written_as_their_most_derived_class)
{
    gw_shapes shapes;
    // Classes alternating and repeating, whatever order the addresses take.
    for (int k = 0; k < 7; ++k) {
        gw_shape* s = nullptr;
        if (k % 3 == 0) {
            auto* q = new gw_square;
            q->side = 1.5 * k;
            s = q;
        } else if (k % 3 == 1) {
            auto* c = new gw_circle;
            c->radius = 10 + k;
            c->centre = -k;
            s = c;
        } else {
            s = new gw_shape;
        }
        s->n = k;
        shapes.items.push_back(s);
    }
    graph_model writer;
    const std::string library = library_of(shapes, writer);
    EXPECT_EQ(record_count(library), 8);

    graph_model reader;
    trel::srl_bin s(reader);
    gw_shapes* back = read_graph<gw_shapes>(library, s);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->items.size(), shapes.items.size());
    for (std::size_t k = 0; k < shapes.items.size(); ++k) {
        SCOPED_TRACE(k);
        const gw_shape* was = shapes.items[k];
        const gw_shape* got = back->items[k];
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(typeid(*got), typeid(*was));
        EXPECT_EQ(got->n, was->n);
        if (const auto* q = dynamic_cast<const gw_square*>(was)) {
            EXPECT_EQ(static_cast<const gw_square*>(got)->side, q->side);
        }
        if (const auto* c = dynamic_cast<const gw_circle*>(was)) {
            EXPECT_EQ(static_cast<const gw_circle*>(got)->radius, c->radius);
            EXPECT_EQ(static_cast<const gw_circle*>(got)->centre, c->centre);
        }
    }
    delete back;
}

TEST(graph_write, record_frame_is_the_one_the_part_serializers_write)
{
    gnode object, x, y;
    object.v = -3;
    object.a = &y;
    object.b = &x;
    graph_model model;
    model.set_id(&x, 0x0102030405060708);
    model.set_id(&y, 0x1112131415161718);
    trel::srl_bin_priv priv(&model);
    trel::srl_bin_priv::object_content c;
    priv.pre_ext(c, trel::obj_ref(gnode::kmv_class, &object),
                 trel::object_meta(trel::obj_id(0xA1B2C3D4E5F60718), trel::obj_version(-7)));
    ASSERT_EQ(c._referrals._referred_objectids.size(), 2u);

    std::ostringstream written;
    priv.write(written, c);

    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    std::ostringstream parts;
    reg.get_srl(trel::srl_bin_priv::object_header_id::kmv_class)->write(priv, parts, &c._head.id_block);
    reg.get_srl(trel::srl_bin_priv::object_header::kmv_class)->write(priv, parts, &c._head.header);
    reg.get_srl(trel::srl_bin_priv::object_referrals::kmv_class)->write(priv, parts, &c._referrals);
    reg.get_srl(gnode::kmv_class)->write(priv, parts, &object);
    reg.get_srl(trel::srl_bin_priv::object_footer::kmv_class)->write(priv, parts, &c._footer);
    EXPECT_EQ(written.str(), parts.str());
    EXPECT_EQ(std::int64_t(written.str().size()), c._head.id_block._total_size.value());

    // The head's codec takes back what it laid out.
    trel::srl_bin_priv::record_head back;
    back.decode(written.str().data());
    std::string again(trel::record_layout::head_size, '\0');
    back.encode(again.data());
    EXPECT_EQ(again, written.str().substr(0, again.size()));
    EXPECT_EQ(back.header._object_id, trel::obj_id(0xA1B2C3D4E5F60718));
    EXPECT_EQ(back.header._object_version.value(), -7);
    EXPECT_EQ(back.id_count(), 2u);
    EXPECT_EQ(back.layout_fault(), nullptr);
}

} // namespace
} // namespace srltest
