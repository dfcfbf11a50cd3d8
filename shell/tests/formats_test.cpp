// The list, simple and xml formats over run-time objects of described
// classes: base-class paths, embedded classes, sequences, maps, pointers,
// references and the null id, byte for byte; text with every kind of
// character, wide strings, and the XML names of class ids and member paths.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/print/format_field_list.h"
#include "shell/print/format_simple.h"
#include "shell/print/format_xml.h"
#include "shell/print/object_id_text.h"
#include "shell/print/object_printer.h"
#include "srl/json/json_utf8.h"
#include "srl/json/tests/json_test_support.h"
#include "srl/parser_json.h"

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
        // Object ids held as members, as descriptions have them.
        describe_parts(set, {"trel::sequence<trel::object_id>"});
        describe_class(set, "trel::object_id", {}, {{"_id", "trel::uint64"}});
        describe_class(set, "t::Ids", {},
                       {{"id", "trel::object_id"}, {"ids", "trel::sequence<trel::object_id>"}, {"n", "trel::uint64"}});
        describe_parts(set, {"trel::sequence<t::Pair>", "trel::map<trel::sint32, t::Pair>"});
        describe_class(set, "t::Pair", {}, {{"a", "trel::sint32"}, {"b", "trel::sint32"}});
        describe_class(set, "t::Path", {},
                       {{"pts", "trel::sequence<t::Pair>"},
                        {"one", "t::Pair"},
                        {"named", "trel::map<trel::sint32, t::Pair>"}});
        describe_class(set, "t::When", {}, {{"t", "trel::time_point"}});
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

// The start tag of an object element of the xml format.
std::string xml_open(const std::string& name)
{
    return "<" + name + " xmlns:trel=\"urn:trel\" trel:objectid=\"0000000000000012\">";
}

TEST_F(Formats, BaseClassesAndEmbeddedClasses)
{
    internalized_instance c = make("t::C");
    put(c["t::A::t::B::m"], 1);
    put(c["t::A::x"], 2);
    put(c["y"], 3);
    put(c["inner.t::B::m"], 4);
    put(c["inner.x"], 5);
    const printed p = print(c);
    EXPECT_EQ(p.list, "\nt::A::t::B::m : 1\nt::A::x : 2\ny : 3\ninner : {t::B::m : 4, x : 5}\n");
    EXPECT_EQ(p.simple, "0000000000000012 t::C :  {, 1, 2, 3, 4, 5}");
    EXPECT_EQ(p.xml, xml_open("t.C") + "<t.A.t.B.m>1</t.A.t.B.m><t.A.x>2</t.A.x>"
                                       "<y>3</y><inner><t.B.m>4</t.B.m><x>5</x></inner></t.C>");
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
    // Items that are classes are braced, so that they can be told apart.
    EXPECT_EQ(p.simple, "0000000000000012 t::Containers :  {[1, -2], [{\"one\", 1}, {\"t<o>\", 2}], [{7}, {0}], "
                        "\"0000000000000013\", \"ffffffffffffffff\"}");
    EXPECT_EQ(p.xml, xml_open("t.Containers") +
                     "<seq><trel:item index=\"0\">1</trel:item><trel:item index=\"1\">-2</trel:item></seq>"
                     "<map><trel:item index=\"0\"><trel:key>one</trel:key><trel:value>1</trel:value></trel:item>"
                     "<trel:item index=\"1\"><trel:key>t&lt;o&gt;</trel:key><trel:value>2</trel:value></trel:item></map>"
                     "<objs><trel:item index=\"0\"><m>7</m></trel:item><trel:item index=\"1\"><m>0</m></trel:item></objs>"
                     "<ptr>0000000000000013</ptr><ref>ffffffffffffffff</ref></t.Containers>");
}

TEST_F(Formats, EmptyContainersNullIdsAndNoMembers)
{
    const printed empty = print(make("t::Containers"));
    EXPECT_EQ(empty.list, "seq : []\nmap : []\nobjs : []\nptr : null\nref : null\n");
    EXPECT_EQ(empty.simple, "0000000000000012 t::Containers :  {[], [], [], null, null}");
    EXPECT_EQ(empty.xml, xml_open("t.Containers") + "<seq></seq><map></map><objs></objs>"
                                                    "<ptr>null</ptr><ref>null</ref></t.Containers>");

    const printed bare = print(make("t::E"));
    EXPECT_EQ(bare.list, "\n");
    EXPECT_EQ(bare.simple, "0000000000000012 t::E :  {}");
    EXPECT_EQ(bare.xml, xml_open("t.E") + "</t.E>");
}

// In the simple format a class that is an item of a sequence or map is
// braced, so that items of two members each do not run together; an
// embedded member stands among its neighbours as before.
TEST_F(Formats, SimpleFormatKeepsItemsThatAreClassesApart)
{
    internalized_instance path = make("t::Path");
    for (int i = 0; i < 2; ++i) {
        auto item = push(path["pts"]);
        put(item["a"], 10 * i + 1);
        put(item["b"], 10 * i + 2);
    }
    put(path["one.a"], 5);
    put(path["one.b"], 6);
    auto [key, value] = push_entry(path["named"]);
    put(key, 9);
    put(value["a"], 7);
    put(value["b"], 8);
    EXPECT_EQ(print(path).simple, "0000000000000012 t::Path :  {[{1, 2}, {11, 12}], 5, 6, [{9, {7, 8}}]}");
    EXPECT_EQ(print(make("t::Path")).simple, "0000000000000012 t::Path :  {[], 0, 0, []}");
}

// A time before the epoch is a negative count of nanoseconds in every
// format the shell prints objects in, never its unsigned reading.
TEST_F(Formats, TimesBeforeTheEpochAreNegativeInEveryFormat)
{
    const std::pair<long long, std::string> times[] = {
        {-1, "-1"},
        {-86400000000000LL, "-86400000000000"},
        {1700000000123456789LL, "1700000000123456789"},
    };
    for (const auto& [count, text] : times) {
        internalized_instance w = make("t::When");
        put(w["t"], trel::time_point(std::chrono::nanoseconds(count)));
        for (const char* name : {"json", "list", "simple", "xml"}) {
            SCOPED_TRACE(std::string(name) + " " + text);
            std::ostringstream out;
            {
                const orvane_admin::object_printer::formatter f = orvane_admin::object_printer::get_formatter(out, name);
                w.output(*f);
            }
            const std::string printed = out.str();
            const std::size_t at = printed.find(text);
            ASSERT_NE(at, std::string::npos) << printed;
            // The number stands alone: no digit before the sign or after.
            EXPECT_TRUE(at == 0 || !std::isdigit(static_cast<unsigned char>(printed[at - 1]))) << printed;
            EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(printed[at + text.size()]))) << printed;
        }
    }
}

// A member holding an object id prints its 16 hexadecimal digits in every
// format the shell prints objects in, alone and as items; every other value
// passes unchanged.
TEST_F(Formats, IdMembersPrintAsSixteenHexDigitsInEveryFormat)
{
    internalized_instance t = make("t::Ids");
    put(t["id._id"], std::uint64_t(0x1234));
    put(push(t["ids"])["_id"], std::uint64_t(0xfedcba9876543210));
    push(t["ids"]);
    put(t["n"], std::uint64_t(4660));
    const std::pair<const char*, std::string> cases[] = {
        {"json", "{\"trel::objectid\" : \"0000000000000012\", \"trel::class\" : \"t::Ids\", \"id\" : "
                 "\"0000000000001234\", \"ids\" : [\"fedcba9876543210\", \"0000000000000000\"], \"n\" : 4660}"},
        {"list", "id : 0000000000001234\nids : [fedcba9876543210, 0000000000000000]\nn : 4660\n"},
        {"simple", "0000000000000012 t::Ids :  {\"0000000000001234\", [\"fedcba9876543210\", \"0000000000000000\"], "
                   "4660}"},
        {"xml", xml_open("t.Ids") + "<id>0000000000001234</id><ids><trel:item index=\"0\">fedcba9876543210</trel:item>"
                                    "<trel:item index=\"1\">0000000000000000</trel:item></ids><n>4660</n></t.Ids>"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        std::ostringstream text;
        {
            const orvane_admin::object_printer::formatter f = orvane_admin::object_printer::get_formatter(text, name);
            orvane_admin::object_id_text ids(*f);
            t.output(ids);
        }
        EXPECT_EQ(text.str(), expected);
    }
}

// Each format's escapes: the list and simple formats those of JSON text,
// the xml format entities, character references and the element that
// stands for a character XML cannot hold; the character that prints as its
// number.
TEST_F(Formats, TextOfEveryKindIsEscapedInEachFormat)
{
    struct text_case {
        std::string value;
        std::string list;
        std::string xml;
    };
    const std::vector<text_case> cases{
        {"a\"b\\c/d\ne", R"(a\"b\\c\/d\ne)", "a&quot;b\\c/d&#10;e"},
        {"<x>&'y'", "<x>&'y'", "&lt;x&gt;&amp;&apos;y&apos;"},
        {"\b\f\r\t\x01\xc3\xa9", "\\b\\f\\r\\t\\u0001\xc3\xa9",
         R"(<trel:char code="0008"/><trel:char code="000c"/>&#13;&#9;<trel:char code="0001"/>)" "\xc3\xa9"},
        // NUL, ESC, DEL and a C1 control: nothing a terminal acts on.
        {std::string("\0\x1b[31m\x7f\xc2\x85", 9), R"(\u0000\u001b[31m\u007f\u0085)",
         R"(<trel:char code="0000"/><trel:char code="001b"/>[31m&#127;&#133;)"},
        // Bytes that are not part of UTF-8.
        {"\xff\xc3(", R"(\udcff\udcc3()", R"(<trel:char code="dcff"/><trel:char code="dcc3"/>()"},
        // Characters XML cannot hold that JSON text keeps as they are.
        {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbe\xef\xbf\xbf", R"(<trel:char code="fffe"/><trel:char code="ffff"/>)"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.list);
        internalized_instance t = make("t::Texts");
        put(t["s"], c.value);
        put(t["c"], static_cast<signed char>('A'));
        const printed p = print(t);
        EXPECT_EQ(p.list, "s : " + c.list + "\nw : \nc : 65\n");
        EXPECT_EQ(p.simple, "0000000000000012 t::Texts :  {\"" + c.list + "\", \"\", 65}");
        EXPECT_EQ(p.xml, xml_open("t.Texts") + "<s>" + c.xml + "</s><w></w><c>65</c></t.Texts>");
    }
}

// Whatever byte a string holds, no format writes a control character of it
// or a byte outside UTF-8: the list format's line feeds are its own.
TEST_F(Formats, NoByteOfTheDataReachesTheTerminalAsAControl)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        internalized_instance t = make("t::Texts");
        put(t["s"], std::string(1, static_cast<char>(b)) + "x");
        put(t["w"], std::wstring(1, static_cast<wchar_t>(b)));
        const printed p = print(t);
        for (const std::string* text : {&p.list, &p.simple, &p.xml})
            EXPECT_EQ(json_test::unsafe_byte(*text, text == &p.list), std::string::npos) << *text;
        EXPECT_EQ(std::count(p.list.begin(), p.list.end(), '\n'), 3) << p.list;
    }
}

// A wide string prints as its UTF-8 text in every format, escaped as narrow
// text is; values UTF-8 cannot carry print as text too, with escapes.
TEST_F(Formats, WideStringsPrintAsUtf8)
{
    struct wide_case {
        std::wstring value;
        std::string list;
        std::string simple;
        std::string xml;
    };
    const std::vector<wide_case> cases{
        {L"Zo\u00eb \u6771", "Zo\xc3\xab \xe6\x9d\xb1", "\"Zo\xc3\xab \xe6\x9d\xb1\"", "Zo\xc3\xab \xe6\x9d\xb1"},
        {L"<\n\x1b>", R"(<\n\u001b>)", R"("<\n\u001b>")", R"(&lt;&#10;<trel:char code="001b"/>&gt;)"},
        {std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(-1)},
         R"(a\udced\udca0\udc80\udcfe\udc83\udcbf\udcbf\udcbf\udcbf\udcbf)",
         R"("a\udced\udca0\udc80\udcfe\udc83\udcbf\udcbf\udcbf\udcbf\udcbf")",
         R"(a<trel:char code="d800"/><trel:char code="ffffffff"/>)"},
    };
    for (const wide_case& c : cases) {
        SCOPED_TRACE(c.list);
        internalized_instance t = make("t::Texts");
        put(t["w"], c.value);
        const printed p = print(t);
        EXPECT_EQ(p.list, "s : \nw : " + c.list + "\nc : 0\n");
        EXPECT_EQ(p.simple, "0000000000000012 t::Texts :  {\"\", " + c.simple + ", 0}");
        EXPECT_EQ(p.xml, xml_open("t.Texts") + "<s></s><w>" + c.xml + "</w><c>0</c></t.Texts>");
    }
}

// Values UTF-8 cannot carry come back exactly from the text: the escaped
// bytes (\udcXX) read back as bytes, and those decode to the values, from
// the list and simple text as from the json line the JSON reader takes
// (the reader of text backups); every 32-bit value among them.
TEST_F(Formats, UnpairedWideValuesReadBackFromTheirEscapes)
{
    const auto unescaped = [](const std::string& text) {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 4, "\\udc") == 0 && i + 6 <= text.size()) {
                bytes.push_back(static_cast<char>(std::stoi(text.substr(i + 4, 2), nullptr, 16)));
                i += 5;
            } else {
                bytes.push_back(text[i]);
            }
        }
        return bytes;
    };
    const std::vector<std::wstring> cases{
        {static_cast<wchar_t>(0xD800)},
        {L'x', static_cast<wchar_t>(0xDBFF), static_cast<wchar_t>(0xDC00), L'y'},
        // The low surrogates that also stand for single bytes.
        {static_cast<wchar_t>(0xDC80), static_cast<wchar_t>(0xDCFF)},
        {static_cast<wchar_t>(0xDFFF), L'\u00e9'},
        {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x1FFFFF)},
        // Past the four-byte pattern: five, six and seven bytes.
        {static_cast<wchar_t>(0x200000), L'a', static_cast<wchar_t>(0x3FFFFFF)},
        {static_cast<wchar_t>(0x4000000), static_cast<wchar_t>(0x7FFFFFFF), L'\u00e9'},
        {static_cast<wchar_t>(0x80000000u), static_cast<wchar_t>(0xFFFFFFFFu), static_cast<wchar_t>(0xDC80)},
    };
    for (const std::wstring& value : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<long>(value.begin(), value.end())));
        internalized_instance t = make("t::Texts");
        put(t["w"], value);
        const printed p = print(t);
        const std::string prefix = "s : \nw : ";
        ASSERT_EQ(p.list.compare(0, prefix.size(), prefix), 0) << p.list;
        const std::string text = p.list.substr(prefix.size(), p.list.find("\nc : ") - prefix.size());
        EXPECT_EQ(text.find('['), std::string::npos) << text;
        EXPECT_EQ(trel::json_utf8::decode(unescaped(text)), value) << text;
        EXPECT_EQ(p.simple, "0000000000000012 t::Texts :  {\"\", \"" + text + "\", 0}");

        std::ostringstream json;
        orvane_admin::object_printer::formatter format = orvane_admin::object_printer::get_formatter(json, "json");
        t.output(*format);
        EXPECT_NE(json.str().find("\"" + text + "\""), std::string::npos) << json.str();
        trel::parser_json reader(layouts_);
        std::istringstream line(json.str());
        internalized_instance back;
        ASSERT_TRUE(reader.parse(line, back)) << json.str();
        EXPECT_EQ(json_test::get<std::wstring>(back["w"]), value) << json.str();
    }
}

// Element names are namespace-well-formed XML names that every parser
// takes: "::" becomes ".", what cannot stand in a name '-', and a name
// that cannot begin as it is gets a leading '_'.
TEST(FormatXml, ElementNamesAreNamespaceWellFormed)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"app::Person", "app.Person"},
        {"app::Person.name", "app.Person.name"},
        {"Point", "Point"},
        {"_name", "_name"},
        {"trel::sequence<t::B>&x", "trel.sequence-t.B--x"},
        {"trel::map<trel::string, t::B*>", "trel.map-trel.string--t.B--"},
        {"a_b-c.d9", "a_b-c.d9"},
        {"x\"y'z/=:w", "x-y-z---w"},
        {"caf\xc3\xa9", "caf--"},
        {"a\x1b[2J\nb", "a--2J-b"},
        {"9lives", "_9lives"},
        {"::x", "_.x"},
        {"", "_"},
    };
    for (const auto& [id, name] : cases) {
        std::ostringstream out;
        trel::format_xml xml(out);
        xml.element_tag(id);
        EXPECT_EQ(out.str(), name) << id;
    }
}

} // namespace formats_cases
