// The type-id grammar: parsing ids into container descriptions, printing ids
// of registered descriptors, and the text helpers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "rfx/tests/desc_classes.h"

namespace {

using namespace desc_test;

enum class form { none, sequence, map, pointer, smartref };

struct parse_case {
    const char* id;
    form expected;
    const char* first = "";  // item, key or target
    const char* second = ""; // value
};

const parse_case parse_cases[] = {
    {"trel::sequence<trel::sint32>", form::sequence, "trel::sint32"},
    {"trel::sequence< trel::sint32 >", form::sequence, "trel::sint32"},
    {"trel::sequence<\tapp::X\n>", form::sequence, "app::X"},
    {"trel::sequence<trel::sequence<trel::sint32>>", form::sequence, "trel::sequence<trel::sint32>"},
    {"trel::sequence<>", form::none},
    {"trel::sequence<   >", form::none},
    {"trel::sequence<trel::sint32> ", form::none},
    {"trel::sequence<trel::sint32>x", form::none},
    {"trel::sequence<trel::sint32", form::none},
    {"trel::sequence", form::none},
    {"trel::map<trel::sint32, trel::string>", form::map, "trel::sint32", "trel::string"},
    {"trel::map<trel::sint32,trel::string>", form::map, "trel::sint32", "trel::string"},
    {"trel::map<trel::map<a, b>, c>", form::map, "trel::map<a, b>", "c"},
    {"trel::map<k, trel::map<a, b>>", form::map, "k", "trel::map<a, b>"},
    {"trel::map<a<b, c>, d>", form::map, "a<b, c>", "d"},
    {"trel::map<a, b, c>", form::map, "a, b", "c"},
    {"trel::map<a>", form::none},
    {"trel::map<a, >", form::none},
    {"trel::map<, b>", form::none},
    {"trel::map<>", form::none},
    {"trel::map<a, b> ", form::none},
    // A stray closing bracket leaves the comma below depth 0.
    {"trel::map<a>b, c>", form::none},
    {"trel::ref<app::X>", form::smartref, "app::X"},
    {"trel::ref< app::X >", form::smartref, "app::X"},
    {"trel::ref<>", form::none},
    {"trel::ref<app::X> ", form::none},
    {"app::X*", form::pointer, "app::X"},
    {"app::X**", form::pointer, "app::X*"},
    {"app::X *", form::pointer, "app::X "},
    {"trel::sequence<app::X>*", form::pointer, "trel::sequence<app::X>"},
    {"trel::ref<app::X*>", form::smartref, "app::X*"},
    {"*", form::pointer, ""},
    {"", form::none},
    {" ", form::none},
    // The owning pointer's class id is not a parsed form.
    {"std::unique_ptr<app::X >", form::none},
    {"app::X", form::none},
    {"std::vector<trel::sint32 >", form::none},
};

TEST(TypeIdGrammar, ParseTable)
{
    for (const parse_case& c : parse_cases) {
        SCOPED_TRACE(std::string("id \"") + c.id + "\"");
        trel::type_desc_set set;
        const trel::type_desc* d = set.find_or_init(trel::cls_id(c.id));
        if (c.expected == form::none) {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(set.size(), 0u);
            continue;
        }
        ASSERT_NE(d, nullptr);
        // The description keeps the text as given, blanks included, and is
        // filed under it.
        EXPECT_EQ(d->id().text(), c.id);
        EXPECT_EQ(set.size(), 1u);
        EXPECT_EQ(set.find(trel::cls_id(c.id)), d);
        switch (c.expected) {
        case form::sequence:
            ASSERT_TRUE(d->is_sequence());
            EXPECT_EQ(dynamic_cast<const trel::type_desc_sequence&>(*d).item_type().text(), c.first);
            break;
        case form::map: {
            ASSERT_TRUE(d->is_map());
            const auto& m = dynamic_cast<const trel::type_desc_map&>(*d);
            EXPECT_EQ(m.key_type().text(), c.first);
            EXPECT_EQ(m.value_type().text(), c.second);
            break;
        }
        case form::pointer:
            ASSERT_TRUE(d->is_pointer());
            EXPECT_EQ(dynamic_cast<const trel::type_desc_pointer&>(*d).pointed_to_type().text(), c.first);
            break;
        case form::smartref:
            ASSERT_TRUE(d->is_smartref());
            EXPECT_EQ(dynamic_cast<const trel::type_desc_smartref&>(*d).pointed_to_type().text(), c.first);
            break;
        case form::none:
            break;
        }
    }
}

TEST(TypeIdGrammar, BuiltInIdsAreServedNotParsed)
{
    trel::type_desc_set set;
    const trel::type_desc* d = set.find_or_init(trel::cls_id("trel::sint32"));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_primitive());
    EXPECT_EQ(d, trel::type_desc_set::primitive_types().find("trel::sint32"));
    EXPECT_EQ(set.size(), 0u);
    // A parsed id is added once and then found.
    const trel::type_desc* seq = set.find_or_init(trel::cls_id("trel::sequence<trel::sint32>"));
    EXPECT_EQ(set.find_or_init(trel::cls_id("trel::sequence<trel::sint32>")), seq);
    EXPECT_EQ(set.size(), 1u);
}

TEST(TypeIdGrammar, MatchHelpers)
{
    using f = trel::type_desc_factory;
    EXPECT_EQ(f::match_one_arg("pre< x >", "pre<", ">"), "x");
    EXPECT_EQ(f::match_one_arg("pre<x", "pre<", ">"), "");
    EXPECT_EQ(f::match_one_arg("other<x>", "pre<", ">"), "");
    // Prefix and suffix may not overlap.
    EXPECT_EQ(f::match_one_arg("<>", "<>", ">"), "");

    const auto [k, v] = f::match_two_arg("m< a , b >", "m<", ">");
    EXPECT_EQ(k, "a");
    EXPECT_EQ(v, "b");
    const auto [k2, v2] = f::match_two_arg("m<a b>", "m<", ">");
    EXPECT_EQ(k2, "");
    EXPECT_EQ(v2, "");

    EXPECT_EQ(trel::trim(" \t\n\v\f\rab c\r\n ", 0, 15), "ab c");
    EXPECT_EQ(trel::trim("  abc  ", 1, 6), "abc");
    EXPECT_EQ(trel::trim("  abc  ", 3, 4), "b");
    EXPECT_EQ(trel::trim("abc", 2, 1), "");
    EXPECT_EQ(trel::trim("   ", 0, 3), "");
    EXPECT_EQ(trel::trim("abc", 1, 100), "bc");
}

TEST(TypeIdGrammar, ClassIdOfRegisteredDescriptors)
{
    struct print_case {
        const trel::cls_base& descriptor;
        const char* expected;
    };
    const print_case cases[] = {
        {trel::cls_reg::get_cls<std::vector<std::vector<int>>>(),
         "trel::sequence<trel::sequence<trel::sint32>>"},
        {trel::cls_reg::get_cls<std::map<int, std::vector<std::string>>>(),
         "trel::map<trel::sint32, trel::sequence<trel::string>>"},
        {trel::cls_reg::get_cls<std::set<long>>(), "trel::sequence<trel::sint64>"},
        {trel::cls_reg::get_cls<std::list<X>>(), "trel::sequence<desc_test::X>"},
        {trel::cls_reg::get_cls<char[3]>(), "trel::array<trel::uint8, 3>"},
        {trel::cls_reg::get_cls<std::vector<X*>>(), "trel::sequence<desc_test::X*>"},
        {trel::cls_reg::get_cls<X*>(), "desc_test::X*"},
        {trel::cls_reg::get_cls<std::unique_ptr<X>>(), "std::unique_ptr<desc_test::X >"},
        {trel::cls_reg::get_cls<trel::ref<Y>>(), "trel::ref<desc_test::Y>"},
        {trel::cls_reg::get_cls<std::wstring>(), "trel::wstring"},
        {X::kmv_class, "desc_test::X"},
    };
    for (const print_case& c : cases)
        EXPECT_EQ(trel::class_id(c.descriptor).text(), c.expected);
}

TEST(TypeIdGrammar, FactoriesDescribeRegisteredDescriptors)
{
    trel::type_desc_sequence::factory seq;
    trel::type_desc_map::factory map;
    trel::type_desc_pointer::factory ptr;
    trel::type_desc_smartref::factory ref;

    auto s = seq.create(trel::cls_reg::get_cls<std::set<std::string>>());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id().text(), "trel::sequence<trel::string>");
    EXPECT_EQ(dynamic_cast<const trel::type_desc_sequence&>(*s).item_type().text(), "trel::string");

    auto m = map.create(trel::cls_reg::get_cls<std::unordered_map<int, X>>());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id().text(), "trel::map<trel::sint32, desc_test::X>");

    auto p = ptr.create(trel::cls_reg::get_cls<std::unique_ptr<X>>());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id().text(), "std::unique_ptr<desc_test::X >");
    EXPECT_EQ(dynamic_cast<const trel::type_desc_pointer&>(*p).pointed_to_type().text(), "desc_test::X");

    auto r = ref.create(trel::cls_reg::get_cls<trel::ref<Y>>());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id().text(), "trel::ref<desc_test::Y>");
    EXPECT_EQ(dynamic_cast<const trel::type_desc_smartref&>(*r).pointed_to_type().text(), "desc_test::Y");

    // Each factory describes its own kind only.
    EXPECT_EQ(seq.create(trel::cls_reg::get_cls<X*>()), nullptr);
    EXPECT_EQ(map.create(trel::cls_reg::get_cls<std::vector<int>>()), nullptr);
    EXPECT_EQ(ptr.create(trel::cls_reg::get_cls<trel::ref<Y>>()), nullptr);
    EXPECT_EQ(ref.create(X::kmv_class), nullptr);
}

} // namespace
