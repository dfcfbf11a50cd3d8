// Reading one JSON object into a run-time instance: ids, the class pair,
// values of every kind, the lenient cases, the errors, and input that is
// cut short, nested too deep or not JSON at all.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/exceptions.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/json/tests/json_test_support.h"

namespace {

using json_test::describe_class;
using json_test::describe_parts;
using json_test::get;
using trel::internalized_instance;
using trel::obj_id;
using trel::parser_json;

// Each test gets its own layouts double, which describes t::Base, t::Inner and t::Item; t::Item
// has a member for each kind of value the tests store. read makes a new parser on each call, so a
// test that needs one parser for several objects in a stream builds it over _layouts itself.
class JsonReader : public testing::Test {
protected:
    JsonReader()
    {
        trel::type_desc_set& set = _layouts.set();
        describe_parts(set, {"t::Item*", "trel::ref<t::Item>", "trel::sequence<trel::sint32>",
                             "trel::map<trel::string, trel::sint32>", "trel::sequence<t::Inner>",
                             "trel::map<t::Inner, t::Inner>"});
        // t::Item inherits m from this class, and both the JSON text and the instance address it
        // by its qualified name, t::Base::m.
        describe_class(set, "t::Base", {}, {{"m", "trel::sint32"}});
        describe_class(set, "t::Inner", {}, {{"x", "trel::sint32"}, {"s", "trel::string"}});
        describe_class(set, "t::Item", {"t::Base"},
                       {{"_name", "trel::string"},
                        {"_n", "trel::sint64"},
                        {"_u", "trel::uint64"},
                        {"_i", "trel::sint32"},
                        {"_c", "trel::uint8"},
                        {"_d", "trel::double"},
                        {"_f", "trel::float"},
                        {"_ld", "trel::ldouble"},
                        {"_b", "trel::bool"},
                        {"_t", "trel::time_point"},
                        {"_w", "trel::wstring"},
                        {"_p", "t::Item*"},
                        {"_r", "trel::ref<t::Item>"},
                        {"_seq", "trel::sequence<trel::sint32>"},
                        {"_map", "trel::map<trel::string, trel::sint32>"},
                        {"_inner", "t::Inner"},
                        {"_items", "trel::sequence<t::Inner>"},
                        {"_pairs", "trel::map<t::Inner, t::Inner>"}});
    }

    // Parses text into instance; what parse answered.
    bool read(const std::string& text, internalized_instance& instance)
    {
        // False from parse means that no object began in the text; errors come out as exceptions.
        // The instance may already have a layout from an earlier read, which
        // InstanceWithALayoutTakesNoClass relies on.
        parser_json parser(_layouts);
        std::istringstream is(text);
        return parser.parse(is, instance);
    }

    // An object of t::Item with the given pairs after the class pair.
    static std::string item(const std::string& pairs)
    {
        // The class pair stands ahead of the given pairs because members read before the class is
        // known are dropped. The pairs are pasted in as they are, so a test can pass malformed
        // text. With no pairs the comma is left out too, and the object holds just the id 0x12 and
        // the class.
        return "{\"trel::objectid\" : \"0000000000000012\", \"trel::class\" : \"t::Item\"" +
               (pairs.empty() ? std::string() : ", " + pairs) + "}";
    }

    json_test::layouts_double _layouts;
};

// Says only that the id is neither of the two special values. That it is a new one is checked
// apart, against the id generated before it.
bool is_generated(obj_id id) { return id != obj_id::null() && id != obj_id::na(); }

// An id may come before or after the class, with or without 0x, or with no class at all. A missing
// id, sixteen zeros and sixteen f's are all expected to give a generated id, and an object without
// a class is read without getting a layout.
TEST_F(JsonReader, ObjectIds)
{
    struct row {
        const char* text;
        std::uint64_t id; // 0: a freshly generated one
        bool has_layout;
    };
    const std::vector<row> rows = {
        {R"({"trel::objectid" : "00000000000000ab", "trel::class" : "t::Item"})", 0xab, true},
        {R"({"trel::class" : "t::Item", "trel::objectid" : "00000000000000ab"})", 0xab, true},
        {R"({"trel::objectid" : "0x1F", "trel::class" : "t::Item"})", 0x1f, true},
        {R"({"trel::class" : "t::Item"})", 0, true},
        {R"({"trel::objectid" : "0000000000000000", "trel::class" : "t::Item"})", 0, true},
        {R"({"trel::objectid" : "ffffffffffffffff", "trel::class" : "t::Item"})", 0, true},
        {R"({})", 0, false},
        {R"(  {  }  )", 0, false},
        {R"({"trel::objectid" : "0000000000000077"})", 0x77, false},
    };
    // Keeps the last generated id. Rows with an id of their own leave it alone, so each generated
    // id is compared with the one generated before it.
    obj_id previous;
    for (const row& r : rows) {
        internalized_instance instance;
        ASSERT_TRUE(read(r.text, instance)) << r.text;
        EXPECT_EQ(instance.node() != nullptr, r.has_layout) << r.text;
        if (r.id) {
            EXPECT_EQ(instance.id(), obj_id(r.id)) << r.text;
        } else {
            EXPECT_TRUE(is_generated(instance.id())) << r.text;
            EXPECT_NE(instance.id(), previous) << r.text;
            previous = instance.id();
        }
    }
}

TEST_F(JsonReader, ContentVersionAndClass)
{
    // The content version is a bare number; written as a string it is a parse error, as
    // FailuresOfTheText shows. Here it also comes before the class and without an object id.
    internalized_instance versioned;
    ASSERT_TRUE(read(R"({"trel::contentversion" : 7, "trel::class" : "t::Item"})", versioned));
    EXPECT_EQ(versioned.version(), trel::obj_version(7));
    // The same node as the layouts double hands out, not merely an equal one.
    EXPECT_EQ(versioned.node(), _layouts.get_ext_node("t::Item"));

    internalized_instance plain;
    ASSERT_TRUE(read(item(""), plain));
    // An object that names no content version gets version 0.
    EXPECT_EQ(plain.version(), trel::obj_version(0));
    EXPECT_EQ(plain.node()->type()->id(), trel::cls_id("t::Item"));
}

TEST_F(JsonReader, StoredClassVersionChoosesTheLayout)
{
    // Named before the class pair, the version picks the layout of that
    // version of the class; a version no layout has is an unknown type
    // naming it; named after the class, or not as a version, it is refused.
    internalized_instance named;
    ASSERT_TRUE(
        read(R"({"trel::objectid" : "0000000000000012", "trel::classversion" : 0, "trel::class" : "t::Item"})", named));
    // Version 0 finds the layout that a class pair without a version would find, so naming it
    // changes nothing for this class.
    EXPECT_EQ(named.node(), _layouts.get_ext_node("t::Item"));
    EXPECT_EQ(named.id(), obj_id(0x12));

    // Both texts are well formed but name a version that no layout was described for: class
    // version 3, and a serializer id of 64 hexadecimal digits. The raw literals around the digits
    // join into one text.
    for (const char* text : {R"({"trel::classversion" : 3, "trel::class" : "t::Item"})",
                             R"({"trel::serializer" : ")"
                             "00000000000000000000000000000000000000000000000000000000000000ab"
                             R"(", "trel::class" : "t::Item"})"}) {
        internalized_instance instance;
        try {
            read(text, instance);
            // Reached only when read returns without throwing. It records the failure and lets the
            // loop go on with the next text.
            ADD_FAILURE() << text;
        } catch (const trel::exception_unknown_type& e) {
            // The class name must be followed by a parenthesis, which the message for a class
            // unknown in every version ("Unknown type t::Nope" below) does not have.
            EXPECT_NE(std::string(e.what()).find("t::Item ("), std::string::npos) << e.what();
        }
    }
    // Refused as text rather than as an unknown type: a version after the class, one that is a
    // string, negative or fractional, and a serializer id that is too short, is a number, or has
    // the right length but begins with zz, which are not hexadecimal digits.
    for (const char* text : {R"({"trel::class" : "t::Item", "trel::classversion" : 0})",
                             R"({"trel::classversion" : "0", "trel::class" : "t::Item"})",
                             R"({"trel::classversion" : -1, "trel::class" : "t::Item"})",
                             R"({"trel::classversion" : 1.5, "trel::class" : "t::Item"})",
                             R"({"trel::serializer" : "ab", "trel::class" : "t::Item"})",
                             R"({"trel::serializer" : 12, "trel::class" : "t::Item"})",
                             R"({"trel::serializer" : ")"
                             "zz000000000000000000000000000000000000000000000000000000000000ab"
                             R"(", "trel::class" : "t::Item"})"}) {
        internalized_instance instance;
        EXPECT_THROW(read(text, instance), parser_json::exception_parse_error) << text;
    }
}

TEST_F(JsonReader, FailuresOfTheText)
{
    // The exception a row expects. The last two kinds also compare the whole message, so a row of
    // kind unknown_type has to name t::Nope.
    enum kind { parse_error, unknown_type, key_or_value };
    struct row {
        std::string text;
        kind expected;
    };
    // In 1.5.3 json_number takes 1.5 and stops at the second dot, which is neither a comma nor a
    // closing brace. nan and inf are accepted as strings only, and constants in lower case only.
    // The key_or_value rows have a map entry with a key other than trel::key and trel::value.
    const std::vector<row> rows = {
        {R"({"trel::objectid" : null, "trel::class" : "t::Item"})", parse_error},
        {R"({"trel::objectid" : 18, "trel::class" : "t::Item"})", parse_error},
        {R"({"trel::contentversion" : "7"})", parse_error},
        {R"({"trel::class" : 5})", parse_error},
        {R"({"trel::class" : null})", parse_error},
        {R"({"trel::class" : "t::Item", "trel::class" : "t::Item"})", parse_error},
        {R"({"trel::class" : "t::Item", "_n" 1})", parse_error},
        {R"({"trel::class" : "t::Item", "_n" : 1 "_i" : 2})", parse_error},
        {R"({"trel::class" : "t::Item", "_seq" : [1, 2 })", parse_error},
        {item(R"("_n" : +1)"), parse_error},
        {item(R"("_d" : nan)"), parse_error},
        {item(R"("_d" : inf)"), parse_error},
        {item(R"("_b" : trux)"), parse_error},
        {item(R"("_b" : True)"), parse_error},
        {item(R"("_n" : 1.5.3)"), parse_error},
        {item(R"("_name" : 'single')"), parse_error},
        {R"({"trel::class" : "t::Nope"})", unknown_type},
        {item(R"("_map" : [{"trel::key" : "a", "other" : 1}])"), key_or_value},
        {item(R"("_pairs" : [{"trel::value" : {}, "x" : 1}])"), key_or_value},
    };
    for (const row& r : rows) {
        internalized_instance instance;
        switch (r.expected) {
        case parse_error:
            EXPECT_THROW(read(r.text, instance), parser_json::exception_parse_error) << r.text;
            break;
        case unknown_type:
            try {
                read(r.text, instance);
                ADD_FAILURE() << r.text;
            } catch (const trel::exception_unknown_type& e) {
                EXPECT_STREQ(e.what(), "Unknown type t::Nope");
            }
            break;
        case key_or_value:
            try {
                read(r.text, instance);
                ADD_FAILURE() << r.text;
            } catch (const trel::exception_expected_key_or_value& e) {
                EXPECT_STREQ(e.what(), "expected key or value");
            }
            break;
        }
    }
}

// A value the member cannot hold is no error: store_integer and store_real return without setting
// anything, the read succeeds, and the member keeps what it had. A check for 5 therefore mostly
// means that the second value was dropped.
TEST_F(JsonReader, NumbersAreStoredWhenTheMemberCanHoldThem)
{
    // Each member is set to a first value, then given the one under test.
    struct row {
        const char* member;
        const char* first;
        const char* text;
        std::function<void(const internalized_instance&)> check;
    };
    // Each of these helpers takes the expected value and returns a check that holds its own copy,
    // so the check can run long after the helper has returned. The lowest long long is written
    // below as a subtraction because 9223372036854775808 does not fit a long long literal.
    const auto n = [](long long v) { return [v](const internalized_instance& i) { EXPECT_EQ(get<long long>(i["_n"]), v); }; };
    // For _u, 9223372036854775808 overflows the signed parse and is read again as unsigned. -1
    // parses as signed and falls below the lower bound 0, and 18446744073709551616 overflows both
    // parses, so these two are dropped.
    const auto u = [](unsigned long long v) {
        return [v](const internalized_instance& i) { EXPECT_EQ(get<unsigned long long>(i["_u"]), v); };
    };
    // 2147483648 parses as a long without error; it is the range of int in scalars_fits that keeps
    // it out of _i.
    const auto in = [](int v) { return [v](const internalized_instance& i) { EXPECT_EQ(get<int>(i["_i"]), v); }; };
    // == cannot tell -0 from 0, so the row that stores -0 in _d has its own check with signbit.
    const auto d = [](double v) { return [v](const internalized_instance& i) { EXPECT_EQ(get<double>(i["_d"]), v); }; };
    // -2.75 is cut toward zero to -2, and 1e19 lies above the range of _n. For "1e" the parse ends
    // after the 1, and a text not used up is refused, while "1." is a whole number text. 1e39
    // would round to infinity as a float. 18446744073709551615 has the same 64 bits as -1, which
    // is what _t ends up with. A string member takes the number's text as it was written.
    const std::vector<row> rows = {
        {"_n", "5", "9223372036854775807", n(9223372036854775807LL)},
        {"_n", "5", "-9223372036854775808", n(-9223372036854775807LL - 1)},
        {"_n", "5", "9223372036854775808", n(5)},
        {"_n", "5", "-9223372036854775809", n(5)},
        {"_n", "5", "-", n(5)},
        {"_n", "5", "-0", n(0)},
        {"_n", "5", "1e5", n(100000)},
        {"_n", "5", "-2.75", n(-2)},
        {"_n", "5", "1e19", n(5)},
        {"_u", "5", "18446744073709551615", u(18446744073709551615ULL)},
        {"_u", "5", "9223372036854775808", u(9223372036854775808ULL)},
        {"_u", "5", "18446744073709551616", u(5)},
        {"_u", "5", "-1", u(5)},
        {"_i", "5", "2147483647", in(2147483647)},
        {"_i", "5", "2147483648", in(5)},
        {"_i", "5", "-2147483649", in(5)},
        {"_d", "5", "1e5", d(1e5)},
        {"_d", "5", "1.5", d(1.5)},
        {"_d", "5", "-0.25E-2", d(-0.25e-2)},
        {"_d", "5", "2E+3", d(2000)},
        {"_d", "5", "0.10000000000000001", d(0.1)},
        {"_d", "5", "18446744073709551615", d(18446744073709551615.0)},
        {"_d", "5", "1e400", d(5)},
        {"_d", "5", "1.", d(1)},
        {"_d", "5", "1e", d(5)},
        {"_d", "5", "-.", d(5)},
        {"_d", "5", "-0",
         [](const internalized_instance& i) { EXPECT_TRUE(std::signbit(get<double>(i["_d"]))); }},
        {"_i", "5", "-0", in(0)},
        {"_d", "5", "\"inf\"", d(std::numeric_limits<double>::infinity())},
        {"_d", "5", "\"-inf\"", d(-std::numeric_limits<double>::infinity())},
        {"_d", "5", "\"infinite\"", d(5)},
        {"_f", "5", "0.100000001",
         [](const internalized_instance& i) { EXPECT_EQ(get<float>(i["_f"]), 0.1f); }},
        {"_f", "5", "1e39", [](const internalized_instance& i) { EXPECT_EQ(get<float>(i["_f"]), 5.0f); }},
        {"_f", "5", "\"nan\"", [](const internalized_instance& i) { EXPECT_TRUE(std::isnan(get<float>(i["_f"]))); }},
        {"_ld", "5", "0.333333333333333333342",
         [](const internalized_instance& i) { EXPECT_EQ(get<long double>(i["_ld"]), 1.0L / 3.0L); }},
        {"_c", "5", "255", [](const internalized_instance& i) { EXPECT_EQ(get<unsigned char>(i["_c"]), 255); }},
        {"_c", "5", "256", [](const internalized_instance& i) { EXPECT_EQ(get<unsigned char>(i["_c"]), 5); }},
        {"_t", "5", "18446744073709551615",
         [](const internalized_instance& i) { EXPECT_EQ(get<trel::time_point>(i["_t"]).time_since_epoch().count(), -1); }},
        {"_b", "false", "2", [](const internalized_instance& i) { EXPECT_TRUE(get<bool>(i["_b"])); }},
        {"_name", "\"x\"", "-12.5e3",
         [](const internalized_instance& i) { EXPECT_EQ(get<std::string>(i["_name"]), "-12.5e3"); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.member) + " : " + r.text);
        internalized_instance instance;
        const std::string m = std::string("\"") + r.member + "\" : ";
        // The row for 1e5 in _n gives an object ending in "_n" : 5, "_n" : 1e5. Of two pairs with
        // the same key the later one counts if it can be stored, otherwise the earlier one stays
        // visible.
        ASSERT_TRUE(read(item(m + r.first + ", " + m + r.text), instance));
        r.check(instance);
    }
}

TEST_F(JsonReader, StringsConstantsIdsAndWideText)
{
    internalized_instance i;
    ASSERT_TRUE(read(item(R"("_name" : "q\"s\/n\n\u0041\x\\", "_b" : true, "_p" : "0000000000000013", )"
                          R"("_r" : "00000000000000ff", "_w" : "caf\u00e9 é", "t::Base::m" : 9, "_inner" : {"x" : 4, "s" : "in"})"),
                     i));
    // \u escapes become UTF-8; unknown escapes are dropped with their backslash.
    EXPECT_EQ(get<std::string>(i["_name"]), "q\"s/n\nA\\");
    EXPECT_TRUE(get<bool>(i["_b"]));
    EXPECT_EQ(get<obj_id>(i["_p"]), obj_id(0x13));
    EXPECT_EQ(get<obj_id>(i["_r"]), obj_id(0xff));
    // The first é was written as an escape, the second as it is. json_string gathers both as UTF-8
    // and store decodes the whole text for a wide string, so both arrive as U+00E9.
    EXPECT_EQ(get<std::wstring>(i["_w"]), L"caf\u00e9 \u00e9");
    EXPECT_EQ(get<int>(i["t::Base::m"]), 9);
    EXPECT_EQ(get<int>(i["_inner.x"]), 4);
    EXPECT_EQ(get<std::string>(i["_inner.s"]), "in");

    internalized_instance cleared;
    // _b and _p are set before they are cleared, which shows that false and null overwrite an
    // earlier value. _w is given as an array of character codes, the form that can hold a
    // character such as -1 that is no Unicode scalar value.
    ASSERT_TRUE(read(item(R"("_b" : true, "_b" : false, "_p" : "0000000000000013", "_p" : null, "_w" : [104, 105, -1])"),
                     cleared));
    EXPECT_FALSE(get<bool>(cleared["_b"]));
    EXPECT_EQ(get<obj_id>(cleared["_p"]), obj_id::null());
    EXPECT_EQ(get<std::wstring>(cleared["_w"]), (std::wstring{L'h', L'i', static_cast<wchar_t>(-1)}));
}

// Text written by other tools escapes characters as \uXXXX, those beyond the
// first plane as surrogate pairs.
TEST_F(JsonReader, UnicodeEscapesBecomeUtf8)
{
    struct row {
        const char* what;
        const char* json;
        // A std::string rather than a pointer, because the NUL row needs an explicit length of 3:
        // a C string would end after its first character.
        std::string text;
    };
    const row rows[] = {
        {"ASCII", R"(\u0041b)", "Ab"},
        {"two bytes, either case", R"(\u00e9\u00E9)", "\xc3\xa9\xc3\xa9"},
        {"three bytes", R"(\u20ac)", "\xe2\x82\xac"},
        {"surrogate pair", R"(x\uD83D\uDE00y)", "x\xf0\x9f\x98\x80y"},
        {"highest pair", R"(\uDBFF\uDFFF)", "\xf4\x8f\xbf\xbf"},
        {"NUL", R"(a\u0000b)", std::string("a\0b", 3)},
        {"high half alone before text", R"(\uD83Dz)", "\xef\xbf\xbdz"},
        {"high half alone at the end", R"(z\uD83D)", "z\xef\xbf\xbd"},
        {"high half before another escape", R"(\uD83D\n)", "\xef\xbf\xbd\n"},
        {"two high halves", R"(\uD83D\uD83D\uDE00)", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"low half alone", R"(\uDE00a)", "\xef\xbf\xbd" "a"},
        // The writer's form of bytes outside UTF-8.
        {"stray bytes", R"(\udc80x\udcFF\udcc0\udcaf)", "\x80x\xff\xc0\xaf"},
        {"low halves that stand for no byte", R"(\udc7f\udd00)", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a low half after a high one pairs with it", R"(\uD83D\udc80)", "\xf0\x9f\x92\x80"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        internalized_instance i;
        // The raw literal ends with the quote that opens the JSON string, and the escaped quote
        // after r.json closes it.
        ASSERT_TRUE(read(item(std::string(R"("_name" : ")") + r.json + "\""), i));
        EXPECT_EQ(get<std::string>(i["_name"]), r.text);
    }
    for (const char* bad : {R"(\u12)", R"(\u12g4)", R"(\uD83D\u12)"}) {
        internalized_instance i;
        EXPECT_THROW(read(item(std::string(R"("_name" : ")") + bad + "\""), i), parser_json::exception_parse_error)
            << bad;
    }
}

// A wide string's text takes every bit pattern of the UTF-8 scheme, the
// five- to seven-byte ones for values above 0x1FFFFF up to the 32 bits of a
// wide character; bytes that make no such pattern stand for themselves.
TEST_F(JsonReader, WideTextTakesTheLongerPatternsUpTo32Bits)
{
    // Builds the expected text from plain numbers, since values such as 0xFFFFFFFF are not
    // characters that a literal can spell.
    const auto w = [](std::initializer_list<std::uint32_t> codes) {
        std::wstring text;
        for (const std::uint32_t c : codes)
            text.push_back(static_cast<wchar_t>(c));
        return text;
    };
    struct row {
        const char* what;
        const char* json;
        std::wstring value;
    };
    // The escapes put raw bytes into the text, which decode then joins. In f8 88 80 80 80 the lead
    // gives no bits and 0x88 gives 8, shifted by 18 to 0x200000. In the seven-byte rows the second
    // byte is shifted by 30: 0x82 gives 0x80000000, but 0x84 gives 2 to the power of 32, one more
    // than fits, so all seven bytes stand for themselves. The five-byte pattern cut short breaks
    // up the same way, because x is no continuation byte.
    const row rows[] = {
        {"four bytes, past the last code point", R"(\udcf7\udcbf\udcbf\udcbf)", w({0x1FFFFF})},
        {"five bytes", R"(a\udcf8\udc88\udc80\udc80\udc80b)", w({'a', 0x200000, 'b'})},
        {"six bytes", R"(\udcfd\udcbf\udcbf\udcbf\udcbf\udcbf)", w({0x7FFFFFFF})},
        {"seven bytes", R"(\udcfe\udc82\udc80\udc80\udc80\udc80\udc80\udcfe\udc83\udcbf\udcbf\udcbf\udcbf\udcbf)",
         w({0x80000000, 0xFFFFFFFF})},
        {"seven bytes past 32 bits", R"(\udcfe\udc84\udc80\udc80\udc80\udc80\udc80)",
         w({0xFE, 0x84, 0x80, 0x80, 0x80, 0x80, 0x80})},
        {"five bytes cut short", R"(\udcf8\udc88\udc80x)", w({0xF8, 0x88, 0x80, 'x'})},
        {"a byte that begins no pattern", R"(\udcff\udc80)", w({0xFF, 0x80})},
    };
    for (const row& r : rows) {
        internalized_instance i;
        ASSERT_TRUE(read(item(std::string(R"("_w" : ")") + r.json + "\""), i)) << r.what;
        EXPECT_EQ(get<std::wstring>(i["_w"]), r.value) << r.what;
    }
}

// Pairs ahead of the class have no layout to go to, so the first row's 7 and [9] must not show. A
// missing value leaves its member as it was, and extra commas add no items. The cut constant tru
// is let through just before the closing brace, whereas trux is an error in FailuresOfTheText.
TEST_F(JsonReader, WhatTheReaderSkips)
{
    // Inside an embedded value the format's own keys are ordinary unknown members: t::Nope is not
    // looked up there, and a null object id is no error, though both would fail at the top level.
    struct row {
        const char* what;
        std::string text;
    };
    // Each text leaves _n at 1 and _seq at [1, 2].
    const std::vector<row> rows = {
        {"pairs before the class",
         R"({"_n" : 7, "_seq" : [9], "x" : {"a" : [1, {"b" : null}]}, "trel::class" : "t::Item", "_n" : 1, "_seq" : [1, 2]})"},
        {"unknown members of every kind",
         item(R"("_n" : 1, "no1" : "s", "no2" : -4.5e1, "no3" : true, "no4" : {"_n" : 3}, "no5" : [[1], {}], "_seq" : [1, 2])")},
        {"missing values", item(R"("_n" : 1, "_n" : , "_seq" : [1, 2], "_name" : })")},
        {"trailing and doubled commas", item(R"("_n" : 1,, "_seq" : [1, 2, ], )")},
        {"empty items dropped", item(R"("_n" : 1, "_seq" : [, 1, , 2])")},
        {"truncated constant before the brace", item(R"("_seq" : [1, 2], "_n" : 1, "_b" : tru)")},
        {"values of the wrong kind", item(R"("_n" : 1, "_seq" : [1, 2], "_i" : [3], "_inner" : [4], "_map" : {"a" : 1}, "_p" : {"x" : 1})")},
        {"format keys inside an embedded value", item(R"("_n" : 1, "_seq" : [1, 2], "_inner" : {"trel::class" : "t::Nope", "trel::objectid" : null})")},
        {"white space everywhere", " \n\t{ \"trel::class\"\r:\n\"t::Item\" ,\"_n\"\t:\n1 , \"_seq\" : [ 1 ,\n2 ] }"},
    };
    for (const row& r : rows) {
        internalized_instance i;
        ASSERT_TRUE(read(r.text, i)) << r.what;
        EXPECT_EQ(get<long long>(i["_n"]), 1) << r.what;
        // An ASSERT, because the two reads below need both items to be there.
        ASSERT_EQ(i["_seq"].size(), 2u) << r.what;
        EXPECT_EQ(get<int>(i["_seq"][0]), 1) << r.what;
        EXPECT_EQ(get<int>(i["_seq"][1]), 2) << r.what;
        // _b and _i keep their initial values in each row: where a row names them at all, it gives
        // a cut constant or an array, and neither is stored.
        EXPECT_FALSE(get<bool>(i["_b"])) << r.what;
        EXPECT_EQ(get<int>(i["_i"]), 0) << r.what;
    }
}

TEST_F(JsonReader, MapEntries)
{
    internalized_instance i;
    // Key and value may come in either order, and either may be missing. The empty object {} still
    // counts as an entry, while the comma before the closing bracket adds none, which makes four.
    ASSERT_TRUE(read(item(R"("_map" : [{"trel::key" : "a", "trel::value" : 1}, {"trel::value" : 2, "trel::key" : "b"}, )"
                          R"({"trel::key" : "c"}, {}, ], )"
                          R"("_pairs" : [{"trel::key" : {"x" : 1}, "trel::value" : {"s" : "one"}}])"),
                     i));
    const auto map = i["_map"];
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(get<std::string>(map.key(0)), "a");
    EXPECT_EQ(get<int>(map.value(0)), 1);
    EXPECT_EQ(get<std::string>(map.key(1)), "b");
    EXPECT_EQ(get<int>(map.value(1)), 2);
    // What an entry leaves out keeps its initial value.
    EXPECT_EQ(get<std::string>(map.key(2)), "c");
    EXPECT_EQ(get<int>(map.value(2)), 0);
    // The entry that was {} has the empty string as its key.
    EXPECT_EQ(get<std::string>(map.key(3)), "");
    const auto pairs = i["_pairs"];
    ASSERT_EQ(pairs.size(), 1u);
    // Key and value are both embedded t::Inner objects here, each filled from its own braces: x
    // was given for the key only, s for the value only.
    EXPECT_EQ(get<int>(pairs.key(0)["x"]), 1);
    EXPECT_EQ(get<std::string>(pairs.value(0)["s"]), "one");
}

TEST_F(JsonReader, StreamPositionAfterParse)
{
    // One parser reads object after object from the same stream, so it must take nothing beyond
    // the closing brace and carry nothing over from one object to the next.
    parser_json parser(_layouts);
    std::istringstream is(item(R"("_n" : 1)") + "  ,\n" + item(R"("_n" : 2)") + " ]x");
    // Turned off so that the flag test below sees parse turn it on. The extraction after it needs
    // the flag as well: two spaces stand before the comma.
    is.unsetf(std::ios::skipws);
    internalized_instance first;
    ASSERT_TRUE(parser.parse(is, first));
    // Right after the closing brace, skipping white space again.
    EXPECT_TRUE(is.flags() & std::ios::skipws);
    char c = 0;
    ASSERT_TRUE(is >> c);
    EXPECT_EQ(c, ',');
    internalized_instance second;
    // The line feed after the comma is still in the stream, so parse has to skip white space
    // before the opening brace.
    ASSERT_TRUE(parser.parse(is, second));
    EXPECT_EQ(get<long long>(second["_n"]), 2);
    // Not an object: nothing taken.
    internalized_instance none;
    EXPECT_FALSE(parser.parse(is, none));
    // Finding no object is an answer and leaves the stream usable, so the caller can go on and
    // read the bracket itself.
    EXPECT_TRUE(is.good());
    ASSERT_TRUE(is >> c);
    EXPECT_EQ(c, ']');
    EXPECT_FALSE(parser.parse(is, none));
    // get skips no white space, so this shows that x itself was left as the next character.
    EXPECT_EQ(is.get(), 'x');
    // At the end of the input: no object, and the stream says so.
    EXPECT_FALSE(parser.parse(is, none));
    EXPECT_TRUE(is.eof());
    // The three calls that found no object gave the instance no layout.
    EXPECT_EQ(none.node(), nullptr);
}

TEST_F(JsonReader, InstanceWithALayoutTakesNoClass)
{
    internalized_instance i;
    ASSERT_TRUE(read(item(""), i));
    // The class is the same as before and is still refused. read makes a new parser each time, so
    // the refusal comes from the layout the instance already has and not from anything the parser
    // remembers.
    EXPECT_THROW(read(item(""), i), parser_json::exception_parse_error);
}

TEST_F(JsonReader, EveryCutOfAnObjectFailsOrFindsNothing)
{
    // Holds an escape, a signed number, an exponent, constants, an array, a map entry and an
    // embedded object, so that the cuts fall inside and between tokens of many kinds.
    const std::string text = item(R"("_name" : "a\"b", "_n" : -12, "_d" : 1.5e-3, "_b" : false, "_p" : null, )"
                                  R"("_seq" : [1, 2], "_map" : [{"trel::key" : "k", "trel::value" : 3}], "_inner" : {"x" : 1})");
    {
        // If the whole text could not be read, the errors below would say nothing about the cuts.
        internalized_instance whole;
        ASSERT_TRUE(read(text, whole));
    }
    // n stays below the full size, so the longest cut lacks nothing but the final brace.
    for (std::size_t n = 0; n < text.size(); ++n) {
        internalized_instance i;
        const std::string cut = text.substr(0, n);
        // Empty text holds no object, which parse answers with false. Once the opening brace has
        // been read, a missing rest is an error.
        if (n == 0)
            EXPECT_FALSE(read(cut, i));
        else
            EXPECT_THROW(read(cut, i), parser_json::exception_parse_error) << cut;
    }
}

TEST_F(JsonReader, AParseErrorSaysWhereAndWhy)
{
    struct row {
        std::string text;
        // What the reader stood before when it failed: the last occurrence
        // of this text (none: the end of the text).
        std::string at;
        // The reason alone, as reason() returns it; what() puts the byte offset in front.
        std::string why;
    };
    // The offset is that of the token the reader could not use, after white space: in [1 2] it
    // points at the 2. The last row takes off the brace that item adds, so the text ends inside
    // the unclosed string and the error lies at its end.
    const std::vector<row> rows = {
        {item(R"("_n" 1)"), "1", "expected ':' after a key"},
        {item(R"("_seq" : [1 2])"), "2", "expected ',' or ']' after an item"},
        {item(R"("_n" : 1 "_d" : 2)"), "\"_d\"", "expected ',' or '}' after a member"},
        {R"({"trel::objectid" : null})", "null", "the object id is not a string"},
        {R"({"trel::class" : 1})", "1", "the class is not a string"},
        {item(R"("trel::class" : "t::Item")"), "\"t::Item\"", "the class is given twice"},
        {item(R"("_name" : "abc)").substr(0, item(R"("_name" : "abc)").size() - 1), "",
         "the text ends inside an object"},
    };
    for (const row& r : rows) {
        // Searched from the back because the same text can occur earlier: the 1 of "_n" 1 is also
        // a digit of the object id 0000000000000012, and "t::Item" first occurs in the valid class
        // pair.
        const std::size_t offset = r.at.empty() ? r.text.size() : r.text.rfind(r.at);
        internalized_instance i;
        try {
            read(r.text, i);
            ADD_FAILURE() << "no error: " << r.text;
        } catch (const parser_json::exception_parse_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "JSON text not readable at byte offset " + std::to_string(offset) + ": " + r.why)
                << r.text;
            EXPECT_EQ(e.reason(), r.why);
        }
    }
    // The offset counts from the start of the stream, not of the object.
    internalized_instance first;
    internalized_instance second;
    parser_json parser(_layouts);
    // The error sits in the second object at its bare 1, the last 1 in the whole text. An offset
    // counted from the second object's own brace would come out too small.
    const std::string two = item("") + ",\n" + item(R"("_n" 1)");
    std::istringstream is(two);
    ASSERT_TRUE(parser.parse(is, first));
    // The comma belongs to neither object and has to be taken out here, or the next parse would
    // stand before it and find no object.
    ASSERT_EQ(is.get(), ',');
    try {
        parser.parse(is, second);
        ADD_FAILURE() << "no error";
    } catch (const parser_json::exception_parse_error& e) {
        // The offset is optional, so the test stops here rather than read one that is not there.
        ASSERT_TRUE(e.offset().has_value());
        EXPECT_EQ(*e.offset(), two.rfind('1'));
    }
    // Made without a position or a reason, the exception has a message of its own that names no
    // offset.
    EXPECT_STREQ(parser_json::exception_parse_error().what(), "JSON text not readable: no object where one should be");
}

TEST_F(JsonReader, NestingAndNumberLengthAreBounded)
{
    // A million levels: a reader that called itself once for each level, without a bound, would be
    // likely to run out of stack on them.
    const std::size_t deep = 1000000;
    struct row {
        const char* what;
        std::string text;
    };
    // The closed arrays are well formed and fail only for their depth: max_depth of them inside
    // the object is one level too many, since the object counts as a level too. The long number is
    // one digit over what json_number::append accepts.
    const std::vector<row> rows = {
        {"arrays in a member", item("\"_seq\" : " + std::string(deep, '['))},
        {"arrays closed", item("\"x\" : " + std::string(parser_json::max_depth, '[') + std::string(parser_json::max_depth, ']'))},
        {"objects", "{\"a\" : " + std::string(deep, '{')},
        {"objects in arrays", [&] {
             std::string s = "{\"a\" : ";
             // Each round opens an array and an object, two levels, so half as many rounds reach
             // the same depth.
             for (std::size_t k = 0; k < deep / 2; ++k)
                 s += "[{\"a\" : ";
             return s;
         }()},
        {"a long number", item("\"_n\" : " + std::string(parser_json::max_number_length + 1, '1'))},
    };
    for (const row& r : rows) {
        internalized_instance i;
        EXPECT_THROW(read(r.text, i), parser_json::exception_parse_error) << r.what;
    }
    // Up to the bound, nesting is read.
    const std::size_t inner = parser_json::max_depth - 1;
    internalized_instance nested;
    // One array fewer than in the failing row above; together with the object around them the
    // arrays reach max_depth exactly.
    EXPECT_TRUE(read(item("\"x\" : " + std::string(inner, '[') + std::string(inner, ']')), nested));
    internalized_instance zeros;
    // Exactly as many digits as are accepted. Being all zeros they parse as 0, so the length is
    // the only thing tested.
    EXPECT_TRUE(read(item("\"_n\" : " + std::string(parser_json::max_number_length, '0')), zeros));
}

} // namespace

// Without a stand-in: class ids are resolved by a serializer registry that
// knows the class from its description.
TEST(JsonReaderRegistry, ClassesAreResolvedThroughTheSerializerRegistry)
{
    trel::srl_bin_reg reg;
    // The registry is given this description and nothing else for r::Point, and that has to be
    // enough for the parser to get a layout from it.
    describe_class(reg.get_type_desc_set(), "r::Point", {}, {{"x", "trel::sint32"}, {"label", "trel::string"}});
    parser_json parser(reg);

    internalized_instance point;
    std::istringstream is(R"({"trel::objectid" : "0000000000000007", "trel::class" : "r::Point", )"
                          R"("x" : -3, "label" : "here"})");
    // Stops the test on failure, as the member reads below need the layout that a successful parse
    // leaves in point.
    ASSERT_TRUE(parser.parse(is, point));
    EXPECT_EQ(point.id(), obj_id(7));
    EXPECT_EQ(get<int>(point["x"]), -3);
    EXPECT_EQ(get<std::string>(point["label"]), "here");
    // The layout is the registry's own, built once.
    EXPECT_EQ(point.node(), reg.get_ext_node(trel::cls_id("r::Point")));

    internalized_instance unknown;
    std::istringstream other(R"({"trel::class" : "r::Nowhere"})");
    // The parser that has just read a known class is used again, and a class without a description
    // fails with the same exception as it does with the layouts double.
    EXPECT_THROW(parser.parse(other, unknown), trel::exception_unknown_type);
}
