// The serializer registry: serializers built once per class and found by
// class id or serializer id, serializers received from peers, descriptions
// and layouts of described classes, clearing, and the registry stored and
// read back as an object graph.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "graph_support.h"
#include "node_tree_io.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/srl_bin_factory.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

using trel::srl_bin_reg;

TEST(registry, compiled_class_built_once_with_its_descriptions)
{
    srl_bin_reg reg;
    trel::srl_bin_node_class* s = reg.get_srl(all_kinds::kmv_class);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reg.get_srl(all_kinds::kmv_class), s);
    EXPECT_EQ(s->cls(), &all_kinds::kmv_class);
    EXPECT_EQ(s->id(), srl_of<all_kinds>().id());
    EXPECT_EQ(reg.get_srl(all_kinds::kmv_class.clsid()), s);
    EXPECT_EQ(reg.get_srl(s->id()), s);

    // The class and the classes its members use are described; the
    // serializer id maps to those descriptions and the class's description
    // to the serializer.
    const trel::type_desc_class* d = reg.get_type_desc_class(all_kinds::kmv_class.clsid());
    ASSERT_NE(d, nullptr);
    EXPECT_NE(reg.get_type_desc_class(point::kmv_class.clsid()), nullptr);
    EXPECT_EQ(reg.get_type_desc_class(trel::cls_id("srltest::nothing")), nullptr);
    EXPECT_EQ(reg.get_type_desc_set_for_srl(s->id()), &reg.get_type_desc_set());
    EXPECT_EQ(reg.get_srl(d), s);

    std::set<trel::srl_id> ids{trel::srl_id()};
    reg.srl_ids(ids);
    EXPECT_EQ(ids, (std::set<trel::srl_id>{trel::srl_id(), s->id()}));
}

TEST(registry, only_classes_have_serializers)
{
    srl_bin_reg reg;
    EXPECT_THROW(reg.get_srl(trel::cls_reg::get_cls<int>()), std::bad_cast);
    EXPECT_THROW(reg.get_srl(trel::cls_reg::get_cls<std::vector<int>>()), std::bad_cast);
    std::set<trel::srl_id> ids;
    reg.srl_ids(ids);
    EXPECT_TRUE(ids.empty());
}

TEST(registry, add_keeps_the_serializer_filed_first)
{
    srl_bin_reg reg;
    trel::srl_bin_node_class* first = reg.get_srl(target::kmv_class);
    trel::cls_lin_reg::instance().init_cls(target::kmv_class);
    auto second = trel::srl_bin_factory::create(trel::cls_lin_reg::instance().get_cls(target::kmv_class));
    ASSERT_EQ(second->id(), first->id());
    EXPECT_FALSE(reg.add(second.get()));
    EXPECT_EQ(reg.get_srl_no_reconnect(first->id()), first);
    EXPECT_EQ(reg.get_srl(target::kmv_class.clsid()), first);
    EXPECT_FALSE(reg.add(nullptr));
}

struct vanishing_class {
    int a = 0;
};

TEST(registry, serializer_of_a_class_this_program_lacks)
{
    const auto& c = make_cls<vanishing_class>("srltest::registry_vanished", [](trel::cls<vanishing_class>& d) {
        d.member(&vanishing_class::a, "a");
    });
    const auto lin = flatten(c);
    const auto built = trel::srl_bin_factory::create(*lin);
    auto received = round_trip(*built);
    trel::cls_reg::remove(&c);
    trel::srl_bin_node_class* s = received.get();

    srl_bin_reg reg;
    ASSERT_TRUE(reg.add(received.release()));
    // Filed by its id only.
    EXPECT_EQ(reg.get_srl(trel::cls_id("srltest::registry_vanished")), nullptr);
    const std::string untouched = s->reconnect_message();
    EXPECT_EQ(reg.get_srl_no_reconnect(built->id()), s);
    EXPECT_EQ(s->reconnect_message(), untouched);
    EXPECT_FALSE(s->reconnect_failed());

    EXPECT_EQ(reg.get_srl(built->id()), s);
    EXPECT_EQ(s->cls(), nullptr);
    EXPECT_TRUE(s->reconnect_failed());
    const std::string reported = s->reconnect_message();
    // Asked again while the class is still missing: nothing changes.
    EXPECT_EQ(reg.get_srl(built->id()), s);
    EXPECT_EQ(reg.get_srl(built->id()), s);
    EXPECT_EQ(s->reconnect_message(), reported);
    EXPECT_EQ(s->unknown_nodes().size(), 1u);
}

TEST(registry, received_serializer_connects_on_lookup)
{
    srl_bin_reg reg;
    auto received = round_trip(srl_of<target>());
    trel::srl_bin_node_class* s = received.get();
    ASSERT_TRUE(reg.add(received.release()));
    EXPECT_EQ(s->cls(), nullptr);
    EXPECT_EQ(reg.get_srl(s->id()), s);
    EXPECT_EQ(s->cls(), &target::kmv_class);
    // Still filed by its id only: the program's own class gets its own.
    EXPECT_EQ(reg.get_srl(target::kmv_class.clsid()), nullptr);
    trel::srl_bin_node_class* own = reg.get_srl(target::kmv_class);
    EXPECT_NE(own, s);
    EXPECT_EQ(own->id(), s->id());
    EXPECT_EQ(reg.get_srl(target::kmv_class.clsid()), own);
    EXPECT_EQ(reg.get_srl(s->id()), s);
}

TEST(registry, clear_serializers_destroys_each_once)
{
    srl_bin_reg reg;
    trel::srl_bin_node_class* s = reg.get_srl(target::kmv_class);
    const trel::srl_id id = s->id();
    reg.clear_serializers();
    EXPECT_EQ(reg.get_srl_no_reconnect(id), nullptr);
    EXPECT_EQ(reg.get_srl(target::kmv_class.clsid()), nullptr);
    std::set<trel::srl_id> ids;
    reg.srl_ids(ids);
    EXPECT_TRUE(ids.empty());
    reg.clear_serializers();
    // Built anew on the next request.
    EXPECT_NE(reg.get_srl(target::kmv_class), nullptr);
}

// What a lookup by class found is remembered per thread: every change of
// what a registry files by class, and a registry made where another was,
// must be seen by the next lookup.
TEST(registry, lookup_by_class_sees_every_change)
{
    std::optional<srl_bin_reg> reg(std::in_place);
    trel::srl_bin_node_class* first = reg->get_srl(target::kmv_class);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(reg->get_srl(target::kmv_class), first);

    // Cleared: built anew and filed, not the destroyed one handed out.
    reg->clear_serializers();
    trel::srl_bin_node_class* again = reg->get_srl(target::kmv_class);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reg->get_srl(target::kmv_class.clsid()), again);
    EXPECT_EQ(again->cls(), &target::kmv_class);

    // Another registry answers with serializers of its own.
    srl_bin_reg other;
    trel::srl_bin_node_class* others = other.get_srl(target::kmv_class);
    EXPECT_NE(others, again);
    EXPECT_EQ(other.get_srl(target::kmv_class.clsid()), others);
    EXPECT_EQ(reg->get_srl(target::kmv_class), again);

    // A registry made in the place of a destroyed one.
    reg.reset();
    reg.emplace();
    trel::srl_bin_node_class* fresh = reg->get_srl(target::kmv_class);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(reg->get_srl(target::kmv_class.clsid()), fresh);
}

TEST(registry, serializer_descriptor)
{
    srl_bin_reg reg;
    EXPECT_FALSE(reg.get_srl_desc(trel::srl_id()).has_value());
    const trel::srl_bin_node_class* s = reg.get_srl(target::kmv_class);
    const auto d = reg.get_srl_desc(s->id());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->_srl_id, s->id());
    EXPECT_EQ(d->_cls_id.text(), "srltest::target");
    ASSERT_EQ(d->_fields.size(), 2u);
    EXPECT_EQ(d->_fields[0]._class_id.text(), "trel::sint32");
    EXPECT_EQ(d->_fields[0]._field_name, "srltest::target::v");
    EXPECT_EQ(d->_fields[1]._class_id.text(), "srltest::target*");
    EXPECT_EQ(d->_fields[1]._field_name, "srltest::target::next");
}

TEST(registry, layouts_of_described_classes)
{
    srl_bin_reg reg;
    EXPECT_EQ(reg.get_ext_node(trel::cls_id("srltest::texts")), nullptr);
    const trel::srl_bin_node_class* compiled = reg.get_srl(texts::kmv_class);
    trel::ext_node_object* layout = reg.get_ext_node(trel::cls_id("srltest::texts"));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(reg.get_ext_node(trel::cls_id("srltest::texts")), layout);
    EXPECT_EQ(reg.get_ext_node(compiled->id()), layout);
    // The layout's serializer writes instances as the compiled class writes
    // objects.
    trel::srl_bin_node_class* for_layout = reg.get_srl(layout);
    EXPECT_EQ(for_layout->id(), compiled->id());
    EXPECT_TRUE(for_layout->has_nodes_connected());

    reg.clear_types();
    EXPECT_EQ(reg.get_ext_node(compiled->id()), nullptr);
    EXPECT_EQ(reg.get_type_desc_class(trel::cls_id("srltest::texts")), nullptr);
    EXPECT_EQ(reg.get_ext_node(trel::cls_id("srltest::texts")), nullptr);
    EXPECT_EQ(reg.get_srl(texts::kmv_class), compiled);
    EXPECT_FALSE(compiled->has_nodes_connected());
}

TEST(registry, descriptions_handed_in_for_a_serializer_id)
{
    srl_bin_reg reg;
    trel::type_desc_set set;
    trel::type_desc_class::create_type_desc_set_for_class(texts::kmv_class, set);
    const trel::srl_id id = srl_of<texts>().id();
    EXPECT_TRUE(reg.add_type_desc_set_for_srl(texts::kmv_class.clsid(), id, std::move(set)));
    EXPECT_EQ(set.size(), 0u);
    trel::type_desc_set again;
    trel::type_desc_class::create_type_desc_set_for_class(texts::kmv_class, again);
    EXPECT_FALSE(reg.add_type_desc_set_for_srl(texts::kmv_class.clsid(), id, std::move(again)));

    const trel::type_desc_set* kept = reg.get_type_desc_set_for_srl(id);
    ASSERT_NE(kept, nullptr);
    const trel::type_desc_class* d = kept->find_class(texts::kmv_class.clsid());
    ASSERT_NE(d, nullptr);
    // As the client loads a database's classes: a serializer and layout per
    // description, the same binary form as the compiled class's.
    trel::srl_bin_node_class* s = reg.get_srl(d, *kept);
    EXPECT_EQ(s->id(), id);
    EXPECT_EQ(s->cls(), nullptr);
    EXPECT_EQ(reg.get_srl(d, *kept), s);
    EXPECT_EQ(reg.get_srl(d), s);
    EXPECT_NE(reg.get_ext_node(id), nullptr);
    EXPECT_EQ(reg.get_ext_node(trel::cls_id("srltest::texts")), reg.get_ext_node(id));
}

TEST(registry, run_time_instances_written_and_read_as_records)
{
    target t1, t2;
    all_kinds a;
    a.count = 7;
    a.name = "name";
    a.numbers = {1, 2};
    a.names = {{3, "three"}};
    a.ptr = &t1;
    a.targets = {&t2, nullptr};
    a.ref = trel::ref<target>(trel::obj_id(0x77));

    srl_bin_reg reg;
    graph_model model;
    trel::srl_bin s(model, reg);
    std::ostringstream compiled;
    s.externalize_object(compiled, trel::obj_ref(all_kinds::kmv_class, &a),
                         trel::object_meta(trel::obj_id(0x44), trel::obj_version(2)));

    // Read as a run-time object: the layout comes from the descriptions the
    // registry keeps for the serializer id.
    trel::internalized_instance instance;
    std::istringstream is(compiled.str());
    s.internalize_object(is, instance);
    EXPECT_EQ(instance.id(), trel::obj_id(0x44));
    EXPECT_EQ(instance.version(), trel::obj_version(2));
    EXPECT_EQ(*reinterpret_cast<int*>(instance["count"].ptr()), 7);
    EXPECT_EQ(*reinterpret_cast<std::string*>(instance["name"].ptr()), "name");
    EXPECT_EQ(instance["names"].size(), 1u);
    EXPECT_NE(reg.get_ext_node(reg.get_srl(all_kinds::kmv_class)->id()), nullptr);

    // Written back from the run-time object: the same record.
    std::ostringstream again;
    s.externalize_object(again, instance);
    EXPECT_EQ(again.str(), compiled.str());
}

// A page of records read as run-time objects in one call: the serializer and
// layout of one record must not be taken for the next one's when the classes
// take turns, and a record that fails ends the page where it stands.
TEST(registry, run_time_instances_read_as_a_page)
{
    srl_bin_reg reg;
    graph_model model;
    trel::srl_bin s(model, reg);
    std::ostringstream page;
    const auto put_point = [&](int x, std::uint64_t id) {
        point p;
        p.x = x;
        p.y = -x;
        s.externalize_object(page, trel::obj_ref(point::kmv_class, &p),
                             trel::object_meta(trel::obj_id(id), trel::obj_version(1)));
    };
    const auto put_texts = [&](const std::string& narrow, std::uint64_t id) {
        texts t;
        t.narrow = narrow;
        t.wide = L"w";
        s.externalize_object(page, trel::obj_ref(texts::kmv_class, &t),
                             trel::object_meta(trel::obj_id(id), trel::obj_version(1)));
    };
    put_point(1, 0x10);
    put_point(2, 0x11);
    put_texts("a", 0x12);
    put_point(3, 0x13);
    put_texts("b", 0x14);
    const std::string whole = page.str();

    struct page_case {
        const char* name;
        std::string bytes;
        std::size_t count;
        std::size_t read;  // records read whole
        bool fails;
    };
    const std::vector<page_case> cases = {
        {"all five", whole, 5, 5, false},
        {"fewer asked than there are", whole, 3, 3, false},
        {"more asked than there are", whole, 9, 5, true},
        {"the last record cut short", whole.substr(0, whole.size() - 3), 5, 4, true},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<trel::internalized_instance> out;
        std::istringstream is(c.bytes);
        if (c.fails) {
            EXPECT_THROW(s.internalize_instances(is, c.count, out), trel::exception_read_failed);
            ASSERT_EQ(out.size(), c.read + 1);
            EXPECT_EQ(out.back().node(), nullptr);
        } else {
            s.internalize_instances(is, c.count, out);
            ASSERT_EQ(out.size(), c.read);
        }
        const std::vector<std::uint64_t> ids = {0x10, 0x11, 0x12, 0x13, 0x14};
        for (std::size_t i = 0; i < c.read; ++i) {
            EXPECT_EQ(out[i].id(), trel::obj_id(ids[i]));
            const bool is_point = ids[i] != 0x12 && ids[i] != 0x14;
            if (is_point) {
                EXPECT_EQ(*reinterpret_cast<int*>(out[i]["x"].ptr()), i < 2 ? int(i) + 1 : 3);
                EXPECT_EQ(*reinterpret_cast<int*>(out[i]["y"].ptr()), i < 2 ? -int(i) - 1 : -3);
            } else {
                EXPECT_EQ(*reinterpret_cast<std::string*>(out[i]["narrow"].ptr()), i == 2 ? "a" : "b");
            }
        }
    }
}

TEST(registry, stored_as_a_graph_and_read_back)
{
    srl_bin_reg reg;
    const trel::srl_id target_id = reg.get_srl(target::kmv_class)->id();
    const trel::srl_id kinds_id = reg.get_srl(all_kinds::kmv_class)->id();

    graph_model writer;
    std::string library;
    {
        trel::srl_bin s(writer);
        std::ostringstream os;
        s.externalize_graph(os, srl_bin_reg::kmv_class, &reg);
        library = os.str();
    }
    graph_model reader;
    trel::srl_bin s(reader);
    std::istringstream is(library);
    void* out = nullptr;
    s.internalize_graph(is, srl_bin_reg::kmv_class, &out);
    std::unique_ptr<srl_bin_reg> back(static_cast<srl_bin_reg*>(out));
    ASSERT_NE(back, nullptr);

    std::set<trel::srl_id> ids;
    back->srl_ids(ids);
    std::set<trel::srl_id> expected;
    reg.srl_ids(expected);
    EXPECT_EQ(ids, expected);
    // Read back unconnected; a lookup connects, and the serializer then
    // writes as the one it was stored from.
    trel::srl_bin_node_class* t = back->get_srl_no_reconnect(target_id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cls(), nullptr);
    EXPECT_EQ(back->get_srl(target_id), t);
    EXPECT_EQ(t->cls(), &target::kmv_class);
    target one;
    one.v = 9;
    EXPECT_EQ(body_of(*t, &one), body_of(srl_of<target>(), &one));
    // Filed by class id too, as stored: a lookup by class connects it.
    trel::srl_bin_node_class* k = back->get_srl(all_kinds::kmv_class.clsid());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->id(), kinds_id);
    EXPECT_EQ(back->get_srl(all_kinds::kmv_class), k);
    EXPECT_EQ(k->cls(), &all_kinds::kmv_class);
}

} // namespace
} // namespace srltest
