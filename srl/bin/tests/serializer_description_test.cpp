// Descriptions made from stored serializers: a class a database learnt from
// commits only is described so that the description builds the very
// serializer its records name, at the serializer's class version, whatever
// its members are; a tree no description gives back is not described at
// all, and the member where it goes wrong is named.

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "node_tree_io.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/serializer_description.h"
#include "srl/bin/srl_bin_factory.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

// Every kind of leaf a flat description gives back: numbers, texts,
// pointers and references.
struct flat_kinds {
    bool flag = false;
    std::int8_t tiny = 0;
    std::uint64_t big = 0;
    float f = 0;
    double ratio = 0;
    std::string name;
    std::wstring wide;
    target* ptr = nullptr;
    trel::ref<target> ref;
    static void kmv_class_init(trel::cls<flat_kinds>& c)
    {
        c.member(&flat_kinds::flag, "flag");
        c.member(&flat_kinds::tiny, "tiny");
        c.member(&flat_kinds::big, "big");
        c.member(&flat_kinds::f, "f");
        c.member(&flat_kinds::ratio, "ratio");
        c.member(&flat_kinds::name, "name");
        c.member(&flat_kinds::wide, "wide");
        c.member(&flat_kinds::ptr, "ptr");
        c.member(&flat_kinds::ref, "ref");
    }
    static inline trel::cls<flat_kinds> kmv_class{"srltest::flat_kinds"};
};

// A class stored at a later version.
struct evolved {
    int a = 0;
    std::string added;
    static void kmv_class_init(trel::cls<evolved>& c)
    {
        c.set_version(trel::cls_version(3));
        c.member(&evolved::a, "a");
        c.member(&evolved::added, "added");
    }
    static inline trel::cls<evolved> kmv_class{"srltest::evolved"};
};

// An embedded class holding an embedded class and a container of a class.
struct inner {
    int a = 0;
    std::string s;
    point p;
    std::vector<point> pts;
    static void kmv_class_init(trel::cls<inner>& c)
    {
        c.member(&inner::a, "a");
        c.member(&inner::s, "s");
        c.member(&inner::p, "p");
        c.member(&inner::pts, "pts");
    }
    static inline trel::cls<inner> kmv_class{"srltest::inner"};
};

// Fixed-size arrays of numbers and of a class, containers of containers,
// of classes, of texts, of pointers and of references, embedded classes.
struct nested_kinds {
    int arr[3] = {};
    double two[2] = {};
    point parr[2];
    std::vector<std::vector<int>> nested;
    std::map<std::string, inner> by_name;
    inner in;
    std::list<std::wstring> words;
    std::vector<target*> targets;
    std::map<int, trel::ref<target>> refs;
    std::set<std::string> tags;
    static void kmv_class_init(trel::cls<nested_kinds>& c)
    {
        c.member(&nested_kinds::arr, "arr");
        c.member(&nested_kinds::two, "two");
        c.member(&nested_kinds::parr, "parr");
        c.member(&nested_kinds::nested, "nested");
        c.member(&nested_kinds::by_name, "by_name");
        c.member(&nested_kinds::in, "in");
        c.member(&nested_kinds::words, "words");
        c.member(&nested_kinds::targets, "targets");
        c.member(&nested_kinds::refs, "refs");
        c.member(&nested_kinds::tags, "tags");
    }
    static inline trel::cls<nested_kinds> kmv_class{"srltest::nested_kinds"};
};

struct base_part {
    int b = 0;
    std::vector<int> bv;
    static void kmv_class_init(trel::cls<base_part>& c)
    {
        c.member(&base_part::b, "b");
        c.member(&base_part::bv, "bv");
    }
    static inline trel::cls<base_part> kmv_class{"srltest::base_part"};
};

// A class with a base, at a later version.
struct derived : base_part {
    point at;
    static void kmv_class_init(trel::cls<derived>& c)
    {
        c.set_version(trel::cls_version(2));
        c.base<base_part>();
        c.member(&derived::at, "at");
    }
    static inline trel::cls<derived> kmv_class{"srltest::derived"};
};

TEST(serializer_description, a_received_serializer_is_described_with_its_own_id)
{
    struct row {
        const trel::cls_base* cls;
        std::uint32_t version;
    };
    for (const row& r : {row{&target::kmv_class, 0}, row{&texts::kmv_class, 0}, row{&flat_kinds::kmv_class, 0},
                         row{&evolved::kmv_class, 3}, row{&ints::kmv_class, 0}, row{&all_kinds::kmv_class, 0},
                         row{&nested_kinds::kmv_class, 0}, row{&derived::kmv_class, 2}}) {
        SCOPED_TRACE(r.cls->clsid().text());
        trel::srl_bin_reg own;
        const trel::srl_bin_node_class* compiled = own.get_srl(*r.cls);
        ASSERT_NE(compiled, nullptr);
        // As a database holds it: read back, connected to nothing.
        const auto received = round_trip(*compiled);
        const auto described = trel::describe_serializer(*received);
        ASSERT_TRUE(described.has_value());
        const trel::type_desc_class* desc = described->find_class(r.cls->clsid());
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->version().value(), r.version);
        EXPECT_TRUE(trel::gives_serializer_id(*described, r.cls->clsid(), compiled->id()));
        // The members are the compiled class's, by name and type.
        const trel::type_desc_class from_class(dynamic_cast<const trel::cls_class_base&>(*r.cls));
        std::vector<std::string> expected;
        std::vector<std::string> got;
        for (auto it = from_class.mbr_begin(); it != from_class.mbr_end(); ++it)
            expected.push_back((*it)->name().text());
        for (auto it = desc->mbr_begin(); it != desc->mbr_end(); ++it)
            got.push_back((*it)->name().text());
        EXPECT_EQ(got, expected);
    }
}

// A tree whose paths no class gives (a leaf outside its class) is not
// described, and the member where it goes wrong is named.
TEST(serializer_description, a_tree_no_description_gives_back_names_its_member)
{
    trel::srl_bin_reg own;
    auto records = write_tree(*own.get_srl(all_kinds::kmv_class));
    const std::string from = "srltest::all_kinds::words";
    const std::string to = "srltest::all_kindz::words";
    int changed = 0;
    for (node_record& r : records)
        if (const auto at = r.body.find(from); at != std::string::npos) {
            r.body.replace(at, from.size(), to);
            ++changed;
        }
    ASSERT_EQ(changed, 1);
    auto nodes = read_tree(records);
    const std::unique_ptr<trel::srl_bin_node_class> received(dynamic_cast<trel::srl_bin_node_class*>(nodes.front()));
    ASSERT_NE(received, nullptr);
    std::string member;
    EXPECT_FALSE(trel::describe_serializer(*received, &member).has_value());
    EXPECT_EQ(member, to);
    // A path of a hundred thousand embedded levels, as a peer may send it:
    // refused without going down every level.
    {
        auto deep_records = write_tree(*own.get_srl(all_kinds::kmv_class));
        const std::string leaf = "srltest::all_kinds::count";
        std::string deep = "srltest::all_kinds::";
        for (int i = 0; i < 100000; ++i)
            deep += "a.";
        deep += "count";
        int found = 0;
        for (node_record& r : deep_records) {
            const auto at = r.body.find(leaf);
            // The text goes after its length, 8 bytes little-endian.
            if (at == std::string::npos || at < 8 || r.body[at - 8] != char(leaf.size()))
                continue;
            r.body.replace(at, leaf.size(), deep);
            for (int b = 0; b < 8; ++b)
                r.body[at - 8 + std::size_t(b)] = char((deep.size() >> (8 * b)) & 0xff);
            ++found;
        }
        ASSERT_EQ(found, 1);
        auto deep_nodes = read_tree(deep_records);
        const std::unique_ptr<trel::srl_bin_node_class> deep_tree(
            dynamic_cast<trel::srl_bin_node_class*>(deep_nodes.front()));
        ASSERT_NE(deep_tree, nullptr);
        std::string deep_member;
        EXPECT_FALSE(trel::describe_serializer(*deep_tree, &deep_member).has_value());
        EXPECT_EQ(deep_member.rfind("a.a.a.", 0), 0u);
    }
    // The tree as it was is described.
    std::string none;
    EXPECT_TRUE(trel::describe_serializer(*round_trip(*own.get_srl(all_kinds::kmv_class)), &none).has_value());
    EXPECT_EQ(none, "");
}

TEST(serializer_description, a_description_at_the_wrong_version_does_not_give_the_id)
{
    trel::srl_bin_reg own;
    const trel::srl_id id = own.get_srl(evolved::kmv_class)->id();
    // What a description made from the compiled class says: the base version.
    trel::type_desc_set set = trel::type_desc_class::create_type_desc_set_for_class(evolved::kmv_class);
    EXPECT_FALSE(trel::gives_serializer_id(set, evolved::kmv_class.clsid(), id));
    set.add(trel::at_version(*set.find_class(evolved::kmv_class.clsid()), trel::cls_version(3)));
    EXPECT_TRUE(trel::gives_serializer_id(set, evolved::kmv_class.clsid(), id));
}

} // namespace
} // namespace srltest
