// The list, simple and xml formats over run-time objects of described
// classes: base-class paths, embedded classes, sequences, maps, pointers,
// references and the null id, byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/print/format_field_list.h"
#include "shell/print/format_simple.h"
#include "shell/print/format_xml.h"
#include "srl/json/tests/json_test_support.h"

namespace formats_cases {

using json_test::describe_class;
using json_test::describe_parts;
using json_test::push;
using json_test::push_entry;
using json_test::put;
using trel::internalized_instance;
using trel::obj_id;

class Formats : public testing::Test {
protected:
    Formats()
    {
        trel::type_desc_set& set = layouts_.set();
        describe_parts(set, {"t::B*", "trel::ref<t::B>", "trel::sequence<trel::sint32>",
                             "trel::map<trel::string, trel::sint32>", "trel::sequence<t::B>"});
        describe_class(set, "t::B", {}, {{"m", "trel::sint32"}});
        describe_class(set, "t::A", {"t::B"}, {{"x", "trel::sint32"}});
        describe_class(set, "t::E", {}, {});
        describe_class(set, "t::C", {"t::E", "t::A"}, {{"y", "trel::sint32"}, {"inner", "t::A"}});
        describe_class(set, "t::Texts", {},
                       {{"s", "trel::string"}, {"w", "trel::wstring"}, {"c", "trel::sint8"}});
        describe_class(set, "t::Containers", {},
                       {{"seq", "trel::sequence<trel::sint32>"},
                        {"map", "trel::map<trel::string, trel::sint32>"},
                        {"objs", "trel::sequence<t::B>"},
                        {"ptr", "t::B*"},
                        {"ref", "trel::ref<t::B>"}});
    }

    internalized_instance make(const char* cls)
    {
        const trel::ext_node_object* layout = layouts_.get_ext_node(trel::cls_id(cls));
        if (!layout)
            throw std::logic_error("no layout");
        return internalized_instance(layout, obj_id(0x12), trel::obj_version(0));
    }

    // The object in each of the three formats.
    struct printed {
        std::string list;
        std::string simple;
        std::string xml;
    };
    static printed print(const internalized_instance& object)
    {
        std::ostringstream list_text;
        std::ostringstream simple_text;
        std::ostringstream xml_text;
        trel::format_field_list list(list_text);
        trel::format_simple simple(simple_text);
        trel::format_xml xml(xml_text);
        object.output(list);
        object.output(simple);
        object.output(xml);
        return {list_text.str(), simple_text.str(), xml_text.str()};
    }

    json_test::layouts_double layouts_;
};

TEST_F(Formats, BaseClassesAndEmbeddedClasses)
{
    internalized_instance c = make("t::C");
    put(c["t::A::t::B::m"], 1);
    put(c["t::A::x"], 2);
    put(c["y"], 3);
    put(c["inner.t::B::m"], 4);
    put(c["inner.x"], 5);
    const printed p = print(c);
    EXPECT_EQ(p.list, "\nt::A::t::B::m : 1\nt::A::x : 2\ny : 3\ninner : {t::B::m : 4\nx : 5}\n");
    EXPECT_EQ(p.simple, "0000000000000012 t::C :  {, 1, 2, 3, 4, 5}");
    EXPECT_EQ(p.xml, "<t::C trel:objectid=\"0000000000000012\"><t::A.t::B.m>1</t::A.t::B.m><t::A.x>2</t::A.x>"
                     "<y>3</y><inner><t::B.m>4</t::B.m><x>5</x></inner></t::C>");
}

TEST_F(Formats, ContainersPointersAndReferences)
{
    internalized_instance full = make("t::Containers");
    put(push(full["seq"]), 1);
    put(push(full["seq"]), -2);
    auto [k1, v1] = push_entry(full["map"]);
    put(k1, std::string("one"));
    put(v1, 1);
    auto [k2, v2] = push_entry(full["map"]);
    put(k2, std::string("t<o>"));
    put(v2, 2);
    put(push(full["objs"])["m"], 7);
    push(full["objs"]);
    put(full["ptr"], obj_id(0x13));
    put(full["ref"], obj_id::na());
    const printed p = print(full);
    EXPECT_EQ(p.list, "seq : [1, -2]\n"
                      "map : [{trel::key : one, trel::value : 1}, {trel::key : t<o>, trel::value : 2}]\n"
                      "objs : [{m : 7}, {m : 0}]\nptr : 0000000000000013\nref : ffffffffffffffff\n");
    EXPECT_EQ(p.simple, "0000000000000012 t::Containers :  {[1, -2], [{\"one\", 1}, {\"t<o>\", 2}], [7, 0], "
                        "\"0000000000000013\", \"ffffffffffffffff\"}");
    EXPECT_EQ(p.xml, "<t::Containers trel:objectid=\"0000000000000012\">"
                     "<seq><trel:item index=\"0\">1</trel:item><trel:item index=\"1\">-2</trel:item></seq>"
                     "<map><trel:item index=\"0\"><trel:key>one</trel:key><trel:value>1</trel:value></trel:item>"
                     "<trel:item index=\"1\"><trel:key>t&lt;o&gt;</trel:key><trel:value>2</trel:value></trel:item></map>"
                     "<objs><trel:item index=\"0\"><m>7</m></trel:item><trel:item index=\"1\"><m>0</m></trel:item></objs>"
                     "<ptr>0000000000000013</ptr><ref>ffffffffffffffff</ref></t::Containers>");
}

TEST_F(Formats, EmptyContainersNullIdsAndNoMembers)
{
    const printed empty = print(make("t::Containers"));
    EXPECT_EQ(empty.list, "seq : []\nmap : []\nobjs : []\nptr : null\nref : null\n");
    EXPECT_EQ(empty.simple, "0000000000000012 t::Containers :  {[], [], [], null, null}");
    EXPECT_EQ(empty.xml, "<t::Containers trel:objectid=\"0000000000000012\"><seq></seq><map></map><objs></objs>"
                         "<ptr>null</ptr><ref>null</ref></t::Containers>");

    const printed bare = print(make("t::E"));
    EXPECT_EQ(bare.list, "\n");
    EXPECT_EQ(bare.simple, "0000000000000012 t::E :  {}");
    EXPECT_EQ(bare.xml, "<t::E trel:objectid=\"0000000000000012\"></t::E>");
}

// Each format's escapes, the wide string that prints as nothing and the
// character that prints as its number.
TEST_F(Formats, StringEscapesWideStringsAndCharacters)
{
    struct text_case {
        std::string value;
        std::string list;
        std::string simple;
        std::string xml;
    };
    const std::vector<text_case> cases{
        {"a\"b\\c/d\ne", "a\\\"b\\\\c\\/d\\ne", "\"a\\\"b\\\\c\\/d\\ne\"", "a&quot;b\\c/d\ne"},
        {"<x>&'y'", "<x>&'y'", "\"<x>&'y'\"", "&lt;x&gt;&amp;&apos;y&apos;"},
        {"\b\f\r\t\x01\xc3\xa9", "\\b\\f\\r\\t\x01\xc3\xa9", "\"\\b\\f\\r\\t\x01\xc3\xa9\"",
         "\b\f\r\t\x01\xc3\xa9"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.value);
        internalized_instance t = make("t::Texts");
        put(t["s"], c.value);
        put(t["w"], std::wstring(L"wide"));
        put(t["c"], static_cast<signed char>('A'));
        const printed p = print(t);
        EXPECT_EQ(p.list, "s : " + c.list + "\nw : \nc : 65\n");
        EXPECT_EQ(p.simple, "0000000000000012 t::Texts :  {" + c.simple + ", , 65}");
        EXPECT_EQ(p.xml, "<t::Texts trel:objectid=\"0000000000000012\"><s>" + c.xml + "</s><w></w><c>65</c></t::Texts>");
    }
}

// Element names hold only what an XML name may: the blanks, commas, stars
// and brackets of template ids become '-', a plain id stays as it is.
TEST(FormatXml, ElementNamesAreXmlNames)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"app::Person", "app::Person"},
        {"trel::sequence<t::B>&x", "trel::sequence-t::B--x"},
        {"trel::map<trel::string, t::B*>", "trel::map-trel::string--t::B--"},
        {"a_b-c.d9\xc3\xa9", "a_b-c.d9\xc3\xa9"},
        {"x\"y'z/=", "x-y-z--"},
    };
    for (const auto& [id, name] : cases) {
        std::ostringstream out;
        trel::format_xml xml(out);
        xml.element_tag(id);
        EXPECT_EQ(out.str(), name) << id;
    }
}

} // namespace formats_cases
