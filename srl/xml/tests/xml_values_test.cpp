// Primitive values as element texts: what each handler writes, how it reads
// lenient text back, escaping and entity decoding, and the handler tests on
// stored class ids.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "srl/xml/srl_xml_priv.h"
#include "srl/xml_exceptions.h"
#include "xml_test_classes.h"

namespace {

using trel::srl_xml_priv;

template <class T>
std::string write_value(const T& value)
{
    srl_xml_priv p(nullptr);
    const trel::cls_base& c = trel::cls_reg::get_cls_base<T>();
    std::ostringstream os;
    p.externalize(os, c, &value);
    return os.str();
}

// Reads `text` as the content of a member element stored as `stored` (the
// value's own class id when null) into a value that held `initial`. The end
// tag must be left for the caller.
template <class T>
T read_value(const std::string& text, T initial, const char* stored = nullptr)
{
    srl_xml_priv p(nullptr);
    const trel::cls_base& c = trel::cls_reg::get_cls_base<T>();
    std::istringstream is(text + "</member>");
    T value = initial;
    p.internalize(c, is, trel::external_class_desc(stored ? stored : c.clsid().text(), ""), c, &value);
    std::string rest;
    std::getline(is, rest, '\0');
    EXPECT_EQ(rest, "</member>") << "for text " << text;
    return value;
}

TEST(xml_values, integers_are_read_as_a_stream_extracts_them)
{
    struct row {
        const char* text;
        int initial;
        int expected;
    };
    const row rows[] = {
        {"  42abc", 5, 42},         // blanks skipped, trailing text ignored
        {"abc", 5, 0},              // no number
        {"99999999999", 5, 2147483647}, // out of range: the nearest limit
        {"-99999999999", 5, -2147483647 - 1},
        {"", 5, 5},                 // empty element keeps the value
        {" \n ", 5, 5},
        {"-7", 0, -7},
        {"+3", 0, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read_value<int>(r.text, r.initial), r.expected);
    }
    EXPECT_EQ(write_value(-7), "-7");
    EXPECT_EQ(write_value(2147483647), "2147483647");

    EXPECT_EQ(read_value<unsigned int>("-1", 0), 4294967295u);
    EXPECT_EQ(read_value<short>("40000", 0), 32767);
    EXPECT_EQ(read_value<unsigned long>("18446744073709551615", 0), 18446744073709551615ul);
    // long long and unsigned long long share the class ids of long and
    // unsigned long and are written by their handlers.
    EXPECT_EQ(write_value(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(write_value(-9223372036854775807ll - 1), "-9223372036854775808");
    EXPECT_EQ(read_value<long long>("-9223372036854775808", 0), -9223372036854775807ll - 1);
}

TEST(xml_values, booleans_and_eight_bit_numbers)
{
    EXPECT_EQ(write_value(true), "1");
    EXPECT_EQ(write_value(false), "0");
    struct row {
        const char* text;
        bool initial;
        bool expected;
    };
    const row rows[] = {{"1", false, true}, {"0", true, false}, {"2", false, true},
                        {"a", true, false}, {"", true, true},   {"", false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read_value<bool>(r.text, r.initial), r.expected);
    }

    EXPECT_EQ(write_value(static_cast<signed char>(-5)), "-5");
    EXPECT_EQ(read_value<signed char>("300", 0), 44); // the low 8 bits
    EXPECT_EQ(read_value<signed char>("-128", 0), -128);
    EXPECT_EQ(read_value<signed char>("", 9), 9);
}

TEST(xml_values, floating_point_texts_read_back_exactly)
{
    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        {0.1, "0.10000000000000000555111512312578270211815834045410156"}, // 53 significant digits
        {1.5, "1.5"},
        {100, "100"},
        {1e20, "100000000000000000000"},
        {1e-5, "1.0000000000000000818030539140313095458623138256371021e-05"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(write_value(r.value), r.text);
        if (std::isfinite(r.value)) {
            const double back = read_value<double>(r.text, 7);
            EXPECT_EQ(back, r.value);
            EXPECT_EQ(std::signbit(back), std::signbit(r.value));
        }
    }
    EXPECT_EQ(write_value(0.1f), "0.100000001490116119384766");
    EXPECT_EQ(read_value<float>("0.100000001490116119384766", 0), 0.1f);
    EXPECT_EQ(write_value(std::numeric_limits<double>::quiet_NaN()), "nan");

    const long double third = 1.0L / 3;
    EXPECT_EQ(read_value<long double>(write_value(third), 0), third);
    EXPECT_EQ(read_value<double>(write_value(std::numeric_limits<double>::denorm_min()), 0),
              std::numeric_limits<double>::denorm_min());

    struct read_row {
        const char* text;
        double expected; // NaN: a not-a-number
    };
    const read_row reads[] = {
        {"1e3", 1000},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", 0},      // only the exact word is infinity
        {"infinity", 0},
        {" inf", 0},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"nanx", 0},
        {"", 7},          // empty: unchanged
        {"x1", 0},
        {"2.5x", 2.5},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        const double got = read_value<double>(r.text, 7);
        if (std::isnan(r.expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, r.expected);
    }
}

TEST(xml_values, characters_are_utf8)
{
    EXPECT_EQ(write_value('A'), "A");
    EXPECT_EQ(write_value(static_cast<char>(0xE9)), "\xC3\xA9");
    EXPECT_EQ(read_value<char>("\xC3\xA9", 0), static_cast<char>(0xE9));
    // unsigned char shares char's class id: a character, not a number.
    EXPECT_EQ(write_value(static_cast<unsigned char>(65)), "A");
    EXPECT_EQ(read_value<unsigned char>("A", 0), 65);
    // No character, or one above 0xFF: the value stays.
    EXPECT_EQ(read_value<char>("", 'q'), 'q');
    EXPECT_EQ(read_value<char>("\xE2\x82\xAC", 'q'), 'q');

    EXPECT_EQ(write_value(L'\u20AC'), "\xE2\x82\xAC");
    EXPECT_EQ(read_value<wchar_t>("\xF0\x9F\x98\x80", 0), static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(write_value(static_cast<wchar_t>(0x110000)), ""); // not a code point
}

TEST(xml_values, time_points_count_nanoseconds)
{
    const trel::time_point one_second{std::chrono::seconds(1)};
    EXPECT_EQ(write_value(one_second), "1000000000");
    EXPECT_EQ(read_value<trel::time_point>("1000000000", {}), one_second);
    const trel::time_point before{std::chrono::nanoseconds(-1)};
    EXPECT_EQ(write_value(before), "18446744073709551615");
    EXPECT_EQ(read_value<trel::time_point>("18446744073709551615", {}), before);
    EXPECT_EQ(read_value<trel::time_point>("", one_second), one_second);
}

TEST(xml_values, strings_are_escaped_and_decoded)
{
    struct row {
        std::string value;
        std::string text;
    };
    const row rows[] = {
        {"a < b & c", "a &lt; b &amp; c"},
        {"x>y", "x&gt;y"},
        {"it's \"quoted\"", "it's \"quoted\""},
        {"  \n", "  \n"},
        {"", ""},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(write_value(r.value), r.text);
        EXPECT_EQ(read_value<std::string>(r.text, "old"), r.value);
    }

    const std::pair<const char*, const char*> decoded[] = {
        {"a&bogus;more", "a"},  // an entity that never completes swallows the rest
        {"x&amp;y", "x&y"},
        {"a&lt", "a"},          // cut off by the end tag: dropped
        {"&#65;", ""},          // no numeric references
    };
    for (const auto& [text, value] : decoded) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_value<std::string>(text, "old"), value);
    }

    // A wide string gets the text appended; a string is replaced.
    EXPECT_EQ(read_value<std::wstring>("cd", L"ab"), L"abcd");
    EXPECT_EQ(read_value<std::string>("cd", "ab"), "cd");
    const std::wstring smile(1, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(write_value(smile), "\xF0\x9F\x98\x80");
    EXPECT_EQ(read_value<std::wstring>("\xF0\x9F\x98\x80", L""), smile);
}

TEST(xml_values, stored_types_decide_which_handler_reads)
{
    // A string takes the text of any stored primitive or string.
    EXPECT_EQ(read_value<std::string>("42", "", "trel::sint32"), "42");
    EXPECT_EQ(read_value<std::string>("\xC3\xA9", "", "trel::wstring"), "\xC3\xA9");
    // A number takes any stored primitive through its text.
    EXPECT_EQ(read_value<long>("42", 0, "trel::sint32"), 42);
    EXPECT_EQ(read_value<int>("2.75", 0, "trel::double"), 2);

    // A number does not take a stored string; the error names both ids.
    try {
        read_value<int>("42", 0, "trel::string");
        ADD_FAILURE() << "no internalizer expected";
    } catch (const trel::exception_no_internalizer& e) {
        EXPECT_STREQ(e.what(), "no internalizer for trel::string to trel::sint32");
    }
    // An unknown stored id ends the read as soon as a test looks it up.
    EXPECT_THROW(read_value<std::string>("x", "", "no::such"), trel::exception_unknown_type);
    EXPECT_THROW(read_value<int>("1", 0, "no::such"), trel::exception_unknown_type);
}

TEST(xml_values, a_whole_object_of_values_round_trips)
{
    xt::values v;
    v.b = true;
    v.c = static_cast<char>(0xFF);
    v.sc = -128;
    v.uc = 0x80;
    v.wc = static_cast<wchar_t>(0x10FFFF);
    v.s = -32768;
    v.us = 65535;
    v.i = -2147483647 - 1;
    v.u = 4294967295u;
    v.l = -9223372036854775807l - 1;
    v.ul = 18446744073709551615ul;
    v.ll = 9223372036854775807ll;
    v.ull = 1;
    v.f = std::numeric_limits<float>::min();
    v.d = -std::numeric_limits<double>::max();
    v.ld = std::numeric_limits<long double>::max();
    v.t = trel::time_point(std::chrono::nanoseconds(1650923704123456789));
    v.str = "<tag attr='1'>&amp;</tag>\n";
    v.wstr = L"gr\u00FC\u00DFe \u20AC";

    std::ostringstream os;
    trel::srl_xml_priv(nullptr).externalize(os, xt::values::kmv_class, &v);
    std::istringstream is(os.str());
    xt::values back;
    trel::srl_xml_priv(nullptr).internalize(xt::values::kmv_class, is,
                                            trel::external_class_desc("xt::values", ""), xt::values::kmv_class, &back);
    EXPECT_EQ(back.b, v.b);
    EXPECT_EQ(back.c, v.c);
    EXPECT_EQ(back.sc, v.sc);
    EXPECT_EQ(back.uc, v.uc);
    EXPECT_EQ(back.wc, v.wc);
    EXPECT_EQ(back.s, v.s);
    EXPECT_EQ(back.us, v.us);
    EXPECT_EQ(back.i, v.i);
    EXPECT_EQ(back.u, v.u);
    EXPECT_EQ(back.l, v.l);
    EXPECT_EQ(back.ul, v.ul);
    EXPECT_EQ(back.ll, v.ll);
    EXPECT_EQ(back.ull, v.ull);
    EXPECT_EQ(back.f, v.f);
    EXPECT_EQ(back.d, v.d);
    EXPECT_EQ(back.ld, v.ld);
    EXPECT_EQ(back.t, v.t);
    EXPECT_EQ(back.str, v.str);
    EXPECT_EQ(back.wstr, v.wstr);
}

} // namespace
