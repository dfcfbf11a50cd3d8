// Objects of classes known only from their description: serializers built
// from a layout, stored serializers connected to a layout, and run-time
// objects written and read through them.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "srl/srl_exceptions.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/runtime/internalized_string.h"
#include "node_tree_io.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

// A class as a program that has only its description sees it: the
// descriptions, the layout, and the serializer built for the layout.
struct described {
    // Holds the description that lin is made with. Members are destroyed in reverse order, so the
    // set, being first, goes last, after the serializer, lin and the layout.
    trel::type_desc_set set;
    std::unique_ptr<trel::ext_node_object> layout;
    std::unique_ptr<trel::cls_lin> lin;
    std::unique_ptr<trel::srl_bin_node_class> srl;
};

// Goes from a compiled class to a connected serializer: descriptions into the set, layout from the
// description, fields from the layout, serializer from the fields, and last the connection to the
// layout. Each step uses the result of an earlier one, so the order is fixed. The result lives on
// the heap, so the set stays at the same address when the pointer is returned.
std::unique_ptr<described> describe(const trel::cls_base& c)
{
    auto d = std::make_unique<described>();
    trel::type_desc_class::create_type_desc_set_for_class(c, d->set);
    const trel::type_desc_class* desc = d->set.find_class(c.clsid());
    d->layout.reset(desc->create_ext_node(d->set));
    // Built with a null class, which is why runtime_class() of the resulting serializer is
    // expected to be false.
    d->lin = std::make_unique<trel::cls_lin>(nullptr, desc, desc->id(), desc->version());
    trel::cls_lin_factory::linearize_ext(d->lin->fields(), *d->layout);
    d->srl = trel::srl_bin_factory::create(*d->lin);
    d->srl->reconnect_nodes(d->layout.get());
    return d;
}

// Writes a run-time object with a fresh state and returns the bytes. What write_ext_node throws
// passes through to the caller; the test of the older serializer depends on that.
std::string instance_body(const trel::srl_bin_node& s, const trel::internalized_instance& instance)
{
    trel::srl_bin_priv priv;
    std::ostringstream os;
    s.write_ext_node(priv, os, instance);
    return os.str();
}

// Reads a body that has to be used up exactly: the limit is set to its size, and a remainder other
// than 0 is reported as a failure in the calling test.
void read_instance(const trel::srl_bin_node& s, const std::string& body, trel::internalized_instance& instance)
{
    trel::srl_bin_priv priv;
    std::istringstream is(body);
    priv.read_limit(std::int64_t(body.size()));
    s.read_ext_node(priv, is, instance);
    EXPECT_EQ(priv.read_limit(), 0);
}

// Gives direct access to a value inside a run-time object by its path, such as "at.y". The cast is
// unchecked, so T has to be the type the layout keeps there: obj_id for pointers and references,
// long for a long. The result can be assigned to, even though the instance is passed as const.
template <class T>
T& at(const trel::internalized_instance& i, const char* path)
{
    char* p = i[path].ptr();
    EXPECT_NE(p, nullptr) << path;
    return *reinterpret_cast<T*>(p);
}

// An object with a value in each member it sets. It keeps the addresses of t1 and t2, so both have
// to outlive it. The null in targets and the plain id in ref are there for the check of the
// reported ids.
all_kinds sample(target& t1, target& t2)
{
    all_kinds a;
    a.flag = true;
    a.count = -2;
    a.ratio = 0.25;
    a.name = "name";
    a.numbers = {7, 8};
    a.words = {"x", "yz"};
    a.points = {{3, 4}, {1, 2}};
    a.names = {{5, "e"}, {6, "f"}};
    a.ptr = &t1;
    a.ref = trel::ref<target>(trel::obj_id(0x1122));
    a.at = {8, 9};
    a.targets = {&t2, nullptr};
    return a;
}

TEST(described, same_serializer_as_the_compiled_class)
{
    // The expected id is taken from the compiled class's own serializer, so the test needs no
    // fixed value when one of these classes changes.
    const trel::cls_base* classes[] = {&all_kinds::kmv_class, &texts::kmv_class, &target::kmv_class};
    for (const trel::cls_base* c : classes) {
        const auto d = describe(*c);
        EXPECT_EQ(d->srl->id(), srl_of(*c).id()) << c->clsid();
        EXPECT_FALSE(d->srl->runtime_class());
        EXPECT_TRUE(d->srl->has_nodes_connected());
    }
}

TEST(described, compiled_bytes_read_into_a_run_time_object_and_back)
{
    target t1, t2;
    const all_kinds a = sample(t1, t2);
    id_model model;
    const std::string body = body_of(srl_of<all_kinds>(), &a, &model);

    const auto d = describe(all_kinds::kmv_class);
    trel::internalized_instance instance(d->layout.get(), trel::obj_id(9), trel::obj_version(1));
    read_instance(*d->srl, body, instance);
    EXPECT_EQ(at<int>(instance, "count"), -2);
    EXPECT_EQ(at<double>(instance, "ratio"), 0.25);
    EXPECT_EQ(at<std::string>(instance, "name"), "name");
    // A pointer arrives as the id the model gave to its target when the body was written. The
    // reference keeps the id it was set to, 0x1122.
    EXPECT_EQ(at<trel::obj_id>(instance, "ptr"), trel::obj_id(1));
    EXPECT_EQ(at<trel::obj_id>(instance, "ref"), trel::obj_id(0x1122));
    EXPECT_EQ(at<int>(instance, "at.y"), 9);
    EXPECT_EQ(instance["points"].size(), 2u);
    EXPECT_EQ(instance["names"].size(), 2u);

    // Written back from the run-time object: the same bytes.
    EXPECT_EQ(instance_body(*d->srl, instance), body);
    std::vector<trel::obj_id> referred;
    auto out = std::back_inserter(referred);
    // The pass before writing returns the size the body will have and collects the ids of the
    // objects pointed to. Here these are 1 for ptr and 2 for the first of targets; the null second
    // entry adds nothing.
    EXPECT_EQ(d->srl->pre_ext_nodes(out, instance).value(), std::int64_t(body.size()));
    // The pointers' ids, not the reference's.
    EXPECT_EQ(referred, (std::vector<trel::obj_id>{trel::obj_id(1), trel::obj_id(2)}));
}

TEST(described, without_a_layout_values_are_null)
{
    const auto d = describe(texts::kmv_class);
    trel::internalized_instance instance(d->layout.get(), trel::obj_id(1), trel::obj_version(0));
    // The body by hand: "abc" behind its 8-byte length, then a count of 1 and one wide character
    // stored in 4 bytes, lowest byte first.
    read_instance(*d->srl, stored("abc") + le64(1) + bytes({'w', 0, 0, 0}), instance);
    EXPECT_EQ(at<std::string>(instance, "narrow"), "abc");
    EXPECT_EQ(at<std::wstring>(instance, "wide"), L"w");

    d->srl->clear_nodes();
    EXPECT_FALSE(d->srl->has_nodes_connected());
    d->srl->reconnect_nodes(d->layout.get());
    EXPECT_TRUE(d->srl->has_nodes_connected());
    // A layout of another class is not taken.
    const auto other = describe(target::kmv_class);
    // Disconnected first, so that the false expected below comes from the refusal of the other
    // layout. The refusal is silent: reconnect_nodes returns normally and leaves the serializer
    // unconnected.
    d->srl->clear_nodes();
    d->srl->reconnect_nodes(other->layout.get());
    EXPECT_FALSE(d->srl->has_nodes_connected());
}

// A stored serializer of an older version connected to the layout of the
// description of the newer one.
struct older {
    // The stored order is the order of registration: a, gone, num, link, values, name. The newer
    // class has another order, so values have to find their members by name and not by position.
    int a = 0;
    double gone = 0;
    int num = 0;
    target* link = nullptr;
    std::vector<int> values;
    std::string name;
};
struct newer {
    // Wider than the int that was stored, while the items of values are narrower. The test covers
    // conversion in both directions.
    long num = 0;
    trel::ref<target> link;
    int a = 0;
    std::vector<short> values;
    std::string name;
    int added = 0;
};

TEST(described, older_stored_serializer_reads_into_the_newer_layout)
{
    // Both classes are registered under the same name, srltest::desc_evolving, and only the newer
    // one sets version 1. That makes them two versions of one class.
    const auto old_lin = flatten(make_cls<older>("srltest::desc_evolving", [](trel::cls<older>& c) {
        c.member(&older::a, "a");
        c.member(&older::gone, "gone");
        c.member(&older::num, "num");
        c.member(&older::link, "link");
        c.member(&older::values, "values");
        c.member(&older::name, "name");
    }));
    const auto old_srl = trel::srl_bin_factory::create(*old_lin);
    target t;
    // The value 70000 does not fit a 16-bit short. Reduced by 65536 it becomes 4464, which is what
    // the test expects in the newer object.
    older o{5, 2.5, -7, &t, {1, 70000}, "nm"};
    id_model model;
    const std::string body = body_of(*old_srl, &o, &model);

    const auto d = describe(make_cls<newer>("srltest::desc_evolving", [](trel::cls<newer>& c) {
        c.set_version(1);
        c.member(&newer::num, "num");
        c.member(&newer::link, "link");
        c.member(&newer::a, "a");
        c.member(&newer::values, "values");
        c.member(&newer::name, "name");
        c.member(&newer::added, "added");
    }));
    // The copy that comes back from round_trip is connected to the layout, not old_srl itself.
    auto stored_tree = round_trip(*old_srl);
    stored_tree->reconnect_nodes(d->layout.get());
    ASSERT_TRUE(stored_tree->has_nodes_connected());
    // gone has no member, link is now a reference: neither gets a part.
    const auto& parts = stored_tree->child_layouts();
    // One entry for each member of the older class, in its order, with null where nothing matches.
    // Index 1 is therefore gone and index 3 is link. The size is asserted because the entries are
    // indexed next.
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[1], nullptr);
    EXPECT_EQ(parts[3], nullptr);

    trel::internalized_instance instance(d->layout.get(), trel::obj_id(1), trel::obj_version(0));
    // Set before the read, since the stored body has no value for this member. Finding 42
    // afterwards shows that the read leaves members it does not know untouched.
    at<int>(instance, "added") = 42;
    read_instance(*stored_tree, body, instance);
    EXPECT_EQ(at<int>(instance, "a"), 5);
    EXPECT_EQ(at<long>(instance, "num"), -7L);
    EXPECT_EQ(at<std::string>(instance, "name"), "nm");
    // The stored pointer is read past without being converted to the reference, so link keeps its
    // null id, while name, which is stored after it, is still read correctly.
    EXPECT_EQ(at<trel::obj_id>(instance, "link"), trel::obj_id::null());
    EXPECT_EQ(at<int>(instance, "added"), 42);
    const auto values = instance["values"];
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(*reinterpret_cast<short*>(values[0].ptr()), 1);
    EXPECT_EQ(*reinterpret_cast<short*>(values[1].ptr()), 4464);

    // The parts without a member are written in their null form; the
    // others cannot be written in the older form.
    trel::internalized_instance empty;
    // An instance without a layout or values gives zeros for each older member: 4 + 8 + 4 + 8 + 8
    // + 8 = 40 bytes, the last two being the counts of the empty sequence and the empty string.
    EXPECT_EQ(instance_body(*stored_tree, empty),
              le32(0) + le(0.0) + le32(0) + le64(0) + le64(0) + le64(0));
    EXPECT_THROW(instance_body(*stored_tree, instance), trel::exception_kmv_srl_base);
}

TEST(described, malformed_tree_is_refused)
{
    const auto d = describe(texts::kmv_class);
    std::vector<trel::srl_bin_node*> all = read_tree(write_tree(srl_of<texts>()));
    auto& root = dynamic_cast<trel::srl_bin_node_class&>(*all.front());
    // Puts the same node in two places of the tree. Connecting has to throw and also leave the
    // root unconnected, not half connected.
    root.nodes()[1] = root.nodes()[0];
    EXPECT_THROW(root.reconnect_nodes(d->layout.get()), trel::exception_read_failed);
    EXPECT_FALSE(root.has_nodes_connected());
    // read_tree gives raw pointers, so the test frees them itself. root refers to the first of
    // them and must not be used after this.
    free_nodes(all);
}

TEST(described, counts_the_record_cannot_hold_fail_fast)
{
    const auto d = describe(all_kinds::kmv_class);
    trel::internalized_instance instance(d->layout.get(), trel::obj_id(1), trel::obj_version(0));
    // The plain values ahead of the count take 1 + 4 + 8 + 8 = 21 bytes, the last 8 being the
    // length of an empty string.
    const std::string head = bytes({1}) + le32(0) + le(0.0) + stored("");
    trel::srl_bin_priv priv;
    // Claims 2 to the power 40 items with 4 bytes behind the count. The read has to compare the
    // count with what the limit leaves and throw, instead of first making room for that many
    // items.
    std::istringstream is(head + le64(std::int64_t(1) << 40) + le32(1));
    priv.read_limit(std::int64_t(head.size() + 12));
    EXPECT_THROW(d->srl->read_ext_node(priv, is, instance), trel::exception_read_failed);
}

} // namespace
} // namespace srltest
