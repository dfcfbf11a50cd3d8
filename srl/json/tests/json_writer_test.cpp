// The JSON text of one run-time object: the pairs, keys, separators, escapes
// and number forms, and the forms that keep values the stream form would
// lose.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "srl/json/tests/json_test_support.h"

namespace {

using json_test::describe_class;
using json_test::describe_parts;
using json_test::get;
using json_test::push;
using json_test::push_entry;
using json_test::put;
using json_test::to_json;
using trel::internalized_instance;
using trel::obj_id;

// Compares the JSON writer's text with literal expected strings, byte for byte. The fixture's
// tests describe class layouts in a test double, create an instance from one of them, fill its
// members through handles and compare the whole object's text. The JsonWriterValues tests need no
// layout: they put a trel::format_json over a string stream and hand it single values. Spaces
// around colons and after commas are part of the expected texts, so a change of the writer's
// spacing shows up in both groups.
class JsonWriter : public testing::Test {
protected:
    // A class is described here before the classes that name it as a base: t::B before t::A, and
    // t::E and t::A before t::C. The keys in the expected texts follow the member order given in
    // these lists.
    JsonWriter()
    {
        trel::type_desc_set& set = _layouts.set();
        describe_parts(set, {"trel::LogOutput*", "trel::sequence<trel::LogOutput*>", "trel::sequence<trel::sint32>",
                             "trel::map<trel::string, trel::sint32>", "t::B*", "trel::ref<t::B>",
                             "trel::sequence<t::B>"});
        describe_class(set, "trel::Log", {},
                       {{"_name", "trel::string"},
                        {"_enabled", "trel::bool"},
                        {"_output", "trel::sequence<trel::LogOutput*>"}});
        // C: bases A (with its own base B) and E (no members).
        describe_class(set, "t::B", {}, {{"m", "trel::sint32"}});
        describe_class(set, "t::A", {"t::B"}, {{"x", "trel::sint32"}});
        describe_class(set, "t::E", {}, {});
        // The memberless base t::E stands first, so the writer passes a base that yields no pair
        // before it reaches a real member. t::A is both a base and the type of `inner`, which puts
        // the same two members under two different sets of keys.
        describe_class(set, "t::C", {"t::E", "t::A"}, {{"y", "trel::sint32"}, {"inner", "t::A"}});
        describe_class(set, "t::OnlyEmptyBase", {"t::E"}, {});
        describe_class(set, "t::Containers", {},
                       {{"seq", "trel::sequence<trel::sint32>"},
                        {"map", "trel::map<trel::string, trel::sint32>"},
                        {"objs", "trel::sequence<t::B>"},
                        {"ptr", "t::B*"},
                        {"ref", "trel::ref<t::B>"}});
    }

    // The default id 0x12 is what the expected texts show as "0000000000000012". The object
    // version is 0, and none of the texts expected from these instances has a pair for it.
    internalized_instance make(const char* cls, obj_id id = obj_id(0x12))
    {
        // A class missing from the constructor's list gives a null layout. The throw stops the
        // test there, before the null reaches an instance.
        const trel::ext_node_object* layout = _layouts.get_ext_node(trel::cls_id(cls));
        if (!layout)
            throw std::logic_error("no layout");
        return internalized_instance(layout, id, trel::obj_version(0));
    }

    // Belongs to the fixture, so it outlives the instances, which are locals of the test bodies
    // and are built from the layouts it returns.
    json_test::layouts_double _layouts;
};

TEST_F(JsonWriter, LogCategoryExampleIsWrittenByteForByte)
{
    internalized_instance log = make("trel::Log");
    put(log["_name"], std::string("trace"));
    put(log["_enabled"], true);
    // The pushed element is a pointer, so it is set by object id, and the text holds that id as 16
    // hexadecimal digits in quotes, not the object it points to.
    put(push(log["_output"]), obj_id(0x13));
    EXPECT_EQ(to_json(log), "{\"trel::objectid\" : \"0000000000000012\", \"trel::class\" : \"trel::Log\", "
                            "\"_name\" : \"trace\", \"_enabled\" : true, \"_output\" : [\"0000000000000013\"]}");
}

// A key carries the path of bases from the class being written: m sits in t::B, a base of t::A, a
// base of t::C, hence "t::A::t::B::m". Base members come ahead of the class's own y.
TEST_F(JsonWriter, BaseMembersAreQualifiedAndEmptyBasesAddNoSeparator)
{
    internalized_instance c = make("t::C");
    put(c["t::A::t::B::m"], 1);
    put(c["t::A::x"], 2);
    put(c["y"], 3);
    // The dot steps into the embedded value. It has no counterpart in the text, where `inner`
    // becomes a nested object with keys "t::B::m" and "x".
    put(c["inner.t::B::m"], 4);
    put(c["inner.x"], 5);
    // Inside the embedded value the keys start again from its own class.
    EXPECT_EQ(to_json(c), "{\"trel::objectid\" : \"0000000000000012\", \"trel::class\" : \"t::C\", "
                          "\"t::A::t::B::m\" : 1, \"t::A::x\" : 2, \"y\" : 3, "
                          "\"inner\" : {\"t::B::m\" : 4, \"x\" : 5}}");
}

// With no members to write, the text must close right after the class pair, without a trailing
// comma, even where an empty base was visited.
TEST_F(JsonWriter, ObjectIdsAndClassesWithoutPairs)
{
    struct row {
        const char* cls;
        obj_id id;
        std::string expected;
    };
    // Ids are padded to 16 lower-case digits, so 0xabcdef becomes "0000000000abcdef". The null id
    // is the bare word null, while the na id stays a quoted string of sixteen f digits.
    const std::vector<row> rows = {
        {"t::E", obj_id(0x12), R"({"trel::objectid" : "0000000000000012", "trel::class" : "t::E"})"},
        {"t::OnlyEmptyBase", obj_id(0xabcdef), R"({"trel::objectid" : "0000000000abcdef", "trel::class" : "t::OnlyEmptyBase"})"},
        {"t::E", obj_id::null(), R"({"trel::objectid" : null, "trel::class" : "t::E"})"},
        {"t::E", obj_id::na(), R"({"trel::objectid" : "ffffffffffffffff", "trel::class" : "t::E"})"},
    };
    for (const row& r : rows)
        EXPECT_EQ(to_json(make(r.cls, r.id)), r.expected) << r.cls;
}

TEST_F(JsonWriter, ContainersPointersAndReferences)
{
    // Nothing is put into this instance, so the text shows the starting state: the containers, the
    // map included, are empty arrays, and the pointer and the reference are null.
    internalized_instance empty = make("t::Containers");
    EXPECT_EQ(to_json(empty), "{\"trel::objectid\" : \"0000000000000012\", \"trel::class\" : \"t::Containers\", "
                              "\"seq\" : [], \"map\" : [], \"objs\" : [], \"ptr\" : null, \"ref\" : null}");

    internalized_instance full = make("t::Containers");
    put(push(full["seq"]), 1);
    put(push(full["seq"]), -2);
    // push_entry yields one handle for the key and one for the value. In the text a map is an
    // array of objects with a key pair and a value pair, in the order the entries were pushed.
    auto [k1, v1] = push_entry(full["map"]);
    put(k1, std::string("one"));
    put(v1, 1);
    auto [k2, v2] = push_entry(full["map"]);
    put(k2, std::string("two"));
    put(v2, 2);
    put(push(full["objs"])["m"], 7);
    // This element is pushed but not filled, so it must appear with its member at zero, as {"m" :
    // 0}.
    push(full["objs"]);
    put(full["ptr"], obj_id(0x13));
    put(full["ref"], obj_id::na());
    EXPECT_EQ(to_json(full),
              "{\"trel::objectid\" : \"0000000000000012\", \"trel::class\" : \"t::Containers\", "
              "\"seq\" : [1, -2], "
              "\"map\" : [{\"trel::key\" : \"one\", \"trel::value\" : 1}, {\"trel::key\" : \"two\", \"trel::value\" : 2}], "
              "\"objs\" : [{\"m\" : 7}, {\"m\" : 0}], \"ptr\" : \"0000000000000013\", \"ref\" : \"ffffffffffffffff\"}");
}

TEST(JsonWriterValues, StringEscapes)
{
    struct row {
        // A std::string with an explicit length, not a C string, lets a row hold a NUL in the
        // middle, as the "nul\0!" row with its length of 5 does.
        std::string text;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"q\"b\\s/t\t", R"("q\"b\\s\/t\t")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        // Every other control character as its code: C0, DEL and C1.
        {std::string("a\x01z\x1f", 4), R"("a\u0001z\u001f")"},
        {std::string("nul\0!", 5), R"("nul\u0000!")"},
        {"\x1b[31mred\x1b[0m", R"("\u001b[31mred\u001b[0m")"},
        {"\x0b\x0e\x7f", R"("\u000b\u000e\u007f")"},
        {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0", "\"\\u0080\\u0085\\u009b\\u009f\xc2\xa0\""},
        // UTF-8 text as it is, up to the last code point.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf\""},
        // Bytes outside well-formed UTF-8, each as a lone low surrogate: a
        // stray continuation byte, a lead byte that cannot begin a character,
        // an overlong form, an encoded surrogate, a cut sequence, a code
        // point beyond U+10FFFF.
        {"\x80", R"("\udc80")"},
        {"a\xff" "b", R"("a\udcffb")"},
        {"\xc0\xaf", R"("\udcc0\udcaf")"},
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
        {"\xe2\x82", R"("\udce2\udc82")"},
        {"\xe2\x82z", R"("\udce2\udc82z")"},
        {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
    };
    for (const row& r : rows) {
        // A new stream and writer for each row, so that no text or state carries over from the row
        // before.
        std::ostringstream os;
        trel::format_json writer(os);
        writer.value(r.text);
        EXPECT_EQ(os.str(), r.expected);
    }
}

// A wide string is its text in UTF-8, escaped as narrow text is.
TEST(JsonWriterValues, WideStringsAreUtf8AndEscapedAsStrings)
{
    struct row {
        std::wstring text;
        std::string expected;
    };
    // One character that UTF-8 cannot carry changes the form of the whole string: the plain L'a'
    // beside 0xD800 turns into its code 97 too. The parser's json_elements::codes reads such an
    // array back.
    const std::vector<row> rows = {
        {L"Zo\u00eb \u6771", "\"Zo\xc3\xab \xe6\x9d\xb1\""},
        {std::wstring(L"a\0\x1b\n", 4), R"("a\u0000\u001b\n")"},
        {L"\u0085", R"("\u0085")"},
        // Characters UTF-8 cannot carry: the codes.
        {std::wstring{L'a', static_cast<wchar_t>(0xD800)}, "[97, 55296]"},
    };
    for (const row& r : rows) {
        std::ostringstream os;
        trel::format_json writer(os);
        writer.value(r.text);
        EXPECT_EQ(os.str(), r.expected);
    }
}

TEST(JsonWriterValues, NumbersAndFlags)
{
    using writer_call = std::function<void(trel::format_json&)>;
    struct row {
        const char* what;
        // The call is stored, not the value, because the C++ type of the argument selects the
        // form. A common value type in the row would turn 0.1f into a double before the writer saw
        // it.
        writer_call call;
        const char* expected;
    };
    // Builds a time point from a count of nanoseconds since the epoch, which is the same integer
    // the text must show.
    const auto ns = [](long long n) { return trel::time_point(std::chrono::nanoseconds(n)); };
    // Reals get as many digits as are needed to read the same value back: 9 for float, 17 for
    // double, with trailing zeros dropped, so 1.5f stays 1.5. Several rows depend on the platform:
    // char is signed (0xE9 is 233 - 256 = -23), wchar_t is signed and 32 bits wide, long has 64
    // bits, and long double is the 80-bit format, whose NaN prints as 20 hexadecimal digits.
    const std::vector<row> rows = {
        {"true", [](auto& w) { w.value(true); }, "true"},
        {"false", [](auto& w) { w.value(false); }, "false"},
        {"char A", [](auto& w) { w.value('A'); }, "65"},
        {"char above 127", [](auto& w) { w.value(static_cast<char>(0xE9)); }, "-23"},
        {"signed char", [](auto& w) { w.value(static_cast<signed char>(-128)); }, "-128"},
        {"unsigned char", [](auto& w) { w.value(static_cast<unsigned char>(255)); }, "255"},
        {"wchar_t", [](auto& w) { w.value(L'\u20ac'); }, "8364"},
        {"short", [](auto& w) { w.value(static_cast<short>(-32768)); }, "-32768"},
        {"unsigned short", [](auto& w) { w.value(static_cast<unsigned short>(65535)); }, "65535"},
        {"int", [](auto& w) { w.value(-2147483647 - 1); }, "-2147483648"},
        {"unsigned int", [](auto& w) { w.value(4294967295u); }, "4294967295"},
        {"long", [](auto& w) { w.value(-9223372036854775807L - 1); }, "-9223372036854775808"},
        {"unsigned long long", [](auto& w) { w.value(18446744073709551615ULL); }, "18446744073709551615"},
        {"float 0.1", [](auto& w) { w.value(0.1f); }, "0.100000001"},
        {"float 1.5", [](auto& w) { w.value(1.5f); }, "1.5"},
        {"double 0.1", [](auto& w) { w.value(0.1); }, "0.10000000000000001"},
        {"double 1e20", [](auto& w) { w.value(1e20); }, "1e+20"},
        {"double -0.25e-2", [](auto& w) { w.value(-0.25e-2); }, "-0.0025000000000000001"},
        // A negative zero as a real, which reads back negative.
        {"double -0", [](auto& w) { w.value(-0.0); }, "-0.0"},
        {"float -0", [](auto& w) { w.value(-0.0f); }, "-0.0"},
        {"double +0", [](auto& w) { w.value(0.0); }, "0"},
        {"long double 1/3", [](auto& w) { w.value(1.0L / 3.0L); }, "0.333333333333333333342"},
        {"time point", [&](auto& w) { w.value(ns(1700000000123456789LL)); }, "1700000000123456789"},
        {"time point before the epoch", [&](auto& w) { w.value(ns(-1)); }, "-1"},
        {"earliest time point", [&](auto& w) { w.value(ns(std::numeric_limits<long long>::min())); },
         "-9223372036854775808"},
        // Not finite: strings the reader takes back, never the bare nan or inf.
        {"float nan", [](auto& w) { w.value(std::numeric_limits<float>::quiet_NaN()); }, "\"nan\""},
        // Any other NaN with its bits, highest first.
        {"double -nan", [](auto& w) { w.value(-std::numeric_limits<double>::quiet_NaN()); }, "\"nan:fff8000000000000\""},
        {"long double -nan", [](auto& w) { w.value(-std::numeric_limits<long double>::quiet_NaN()); },
         "\"nan:ffffc000000000000000\""},
        {"double inf", [](auto& w) { w.value(std::numeric_limits<double>::infinity()); }, "\"inf\""},
        {"long double -inf", [](auto& w) { w.value(-std::numeric_limits<long double>::infinity()); }, "\"-inf\""},
        // Wide strings: UTF-8 while every character is a Unicode scalar
        // value, the codes otherwise.
        {"wide string", [](auto& w) { w.value(std::wstring(L"caf\u00e9 \U0001F600/")); }, "\"caf\xc3\xa9 \xf0\x9f\x98\x80\\/\""},
        {"empty wide string", [](auto& w) { w.value(std::wstring()); }, "\"\""},
        {"wide string with a surrogate", [](auto& w) { w.value(std::wstring{L'a', static_cast<wchar_t>(0xD800)}); }, "[97, 55296]"},
        {"wide string beyond Unicode", [](auto& w) { w.value(std::wstring{static_cast<wchar_t>(-1), static_cast<wchar_t>(0x110000)}); }, "[-1, 1114112]"},
    };
    // Some rows expect identical text, such as the two "-0.0" rows, so a failure is reported with
    // the row's name.
    for (const row& r : rows) {
        std::ostringstream os;
        trel::format_json writer(os);
        r.call(writer);
        EXPECT_EQ(os.str(), r.expected) << r.what;
    }
}

TEST(JsonWriterValues, StreamSettingsStayForLaterValues)
{
    std::ostringstream os;
    // Without the writer's own settings these flags would print 255 as ff and 0.5 as 0.500000.
    os << std::hex << std::fixed;
    trel::format_json writer(os);
    writer.value(255);
    os << ' ';
    writer.value(0.5);
    // Decimal, general notation with 17 digits are left in place.
    os << ' ' << 2.0 / 3.0 << ' ' << 17;
    EXPECT_EQ(os.str(), "255 0.5 0.66666666666666663 17");
}

} // namespace
