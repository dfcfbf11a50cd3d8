// Descriptions made from stored serializers: a class a database learnt from
// commits only is described so that the description builds the very
// serializer its records name, at the serializer's class version; a tree
// a flat description cannot give back (containers, embedded classes) is not
// described at all.

#include <gtest/gtest.h>

#include <map>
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

TEST(serializer_description, a_received_flat_serializer_is_described_with_its_own_id)
{
    struct row {
        const trel::cls_base* cls;
        std::uint32_t version;
    };
    for (const row& r : {row{&target::kmv_class, 0}, row{&texts::kmv_class, 0}, row{&flat_kinds::kmv_class, 0},
                         row{&evolved::kmv_class, 3}}) {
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

// Containers (their stored type is the program's container class, which a
// description names otherwise) and embedded classes are not given back: no
// description rather than one that reads the records wrongly.
TEST(serializer_description, what_a_flat_description_cannot_give_is_not_described)
{
    for (const trel::cls_base* cls : {static_cast<const trel::cls_base*>(&ints::kmv_class),
                                      static_cast<const trel::cls_base*>(&all_kinds::kmv_class)}) {
        SCOPED_TRACE(cls->clsid().text());
        trel::srl_bin_reg own;
        const auto received = round_trip(*own.get_srl(*cls));
        EXPECT_FALSE(trel::describe_serializer(*received).has_value());
    }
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
