// What the writer writes, the reader reads back into an equal object: a
// compiled object copied into a run-time one and back, a run-time object
// with pointers and smart references, and the objects of a backup's array.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "srl/json/tests/json_test_support.h"

namespace {

using json_test::get;
using json_test::linked;
using json_test::push;
using json_test::push_entry;
using json_test::put;
using json_test::record;
using json_test::to_json;
using trel::internalized_instance;
using trel::obj_id;
using trel::obj_ref;

// Takes objects through JSON text and checks them twice, by comparing values and by writing the
// object that was read a second time. Instances made by hand and instances made by the parser draw
// on the one set of layouts in the fixture, which has to be described before a test asks for a
// layout. Tests on compiled records go through through_json, which calls read; the tests on
// pointers and on the array build run-time objects themselves.
class JsonRoundTrip : public testing::Test {
protected:
    // Describing linked brings in its base record and the classes that one uses, so this one call
    // serves every layout requested below.
    JsonRoundTrip() { _layouts.describe(linked::kmv_class); }

    // _layouts owns the result and builds it once, so repeated calls give the same pointer. A
    // class without a description gives null.
    const trel::ext_node_object* layout(const char* cls) { return _layouts.get_ext_node(trel::cls_id(cls)); }

    // The text read back into a new instance.
    internalized_instance read(const std::string& text)
    {
        trel::parser_json parser(_layouts);
        std::istringstream is(text);
        internalized_instance back;
        EXPECT_TRUE(parser.parse(is, back)) << text;
        // The parser must take the object up to its last character; anything it leaves in the
        // stream fails here.
        EXPECT_EQ(is.peek(), std::char_traits<char>::eof()) << text;
        return back;
    }

    // A compiled record through a run-time object, JSON text, a second
    // run-time object and back into a compiled record.
    record through_json(const record& r, std::string* text = nullptr)
    {
        internalized_instance rt(layout("json_test::record"), obj_id(0x42), trel::obj_version(0));
        (*rt).extract_from(obj_ref(record::kmv_class, const_cast<record*>(&r)));
        const std::string written = to_json(rt);
        if (text)
            *text = written;
        const internalized_instance back = read(written);
        EXPECT_EQ(back.id(), obj_id(0x42));
        // Equal text also covers what == on records cannot settle, such as a NaN, which is unequal
        // even to itself.
        EXPECT_EQ(to_json(back), written);
        const obj_ref copy = (*back).extract(record::kmv_class);
        // Copied out first, because extract leaves a compiled object that the caller has to
        // destroy, and it cannot be read after that.
        record result = *static_cast<const record*>(copy.ptr());
        record::kmv_class.destroy(copy.ptr());
        return result;
    }

    json_test::layouts_double _layouts;
};

TEST_F(JsonRoundTrip, CompiledObjectComesBackEqual)
{
    std::string all_bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c)
        all_bytes.push_back(static_cast<char>(c));
    struct row {
        const char* what;
        // A std::function rather than a plain function pointer, since one row's lambda captures
        // all_bytes.
        std::function<void(record&)> change;
    };
    // Each change is applied to a fresh full_record, so a row that does nothing still tests the
    // edge values set there.
    const std::vector<row> rows = {
        {"default values", [](record& r) { r = record(); }},
        {"values at the edges of their types", [](record&) {}},
        {"every byte in a string", [&](record& r) { r.name = all_bytes; }},
        {"text that is not UTF-8 in every member that holds text", [](record& r) {
             // The groups break UTF-8 in different ways: an overlong form, a surrogate, a sequence
             // cut short, a value above 0x10FFFF, and bytes that cannot start a character.
             r.name = "\xc0\xaf \xed\xa0\x80 \xe2\x82 \xf4\x90\x80\x80 \xff\x80";
             // The length is given because the leading zero byte would otherwise end the text at
             // once and leave an empty string.
             r.label = std::string("\0\x1b\x7f\xc2\x85\x80", 6);
             // The literal is split so that the hex escape ends at 9b; unsplit, it would take in
             // the digit 2 as well.
             r.tags = {"\x9b" "2J", std::string("\0", 1)};
             r.parts = {{"\xfe\x1b", json_test::point{1, 2}}};
             r.wide = std::wstring(L"\0\x1b\u0085\u6771", 4);
         }},
        {"infinities", [](record& r) {
             r.f = -std::numeric_limits<float>::infinity();
             r.d = std::numeric_limits<double>::infinity();
             r.ld = -std::numeric_limits<long double>::infinity();
         }},
        {"smallest values", [](record& r) {
             r.f = std::numeric_limits<float>::denorm_min();
             r.d = std::numeric_limits<double>::denorm_min();
             // For floating types min() is the smallest positive normal value, not a subnormal
             // one; long double subnormals have their own test below.
             r.ld = std::numeric_limits<long double>::min();
             r.ull = 0;
             r.when = trel::time_point(std::chrono::nanoseconds(std::numeric_limits<long long>::min()));
         }},
        {"largest values", [](record& r) {
             r.f = std::numeric_limits<float>::max();
             r.d = -std::numeric_limits<double>::max();
             r.ld = std::numeric_limits<long double>::max();
             r.when = trel::time_point(std::chrono::nanoseconds(std::numeric_limits<long long>::max()));
         }},
        {"wide characters UTF-8 cannot carry", [](record& r) {
             // Ordinary characters stand at both ends, so damage to the neighbours of the odd
             // values would show too.
             r.wide = std::wstring{L'a', static_cast<wchar_t>(-5), static_cast<wchar_t>(0xDC00),
                                   static_cast<wchar_t>(0x7FFFFFFF), L'\u20ac'};
             r.wc = static_cast<wchar_t>(-1);
         }},
        {"empty containers", [](record& r) {
             r.values.clear();
             r.trail.clear();
             r.tags.clear();
             r.parts.clear();
             r.groups.clear();
             r.grid.clear();
         }},
    };
    for (const row& rw : rows) {
        record r = json_test::full_record();
        rw.change(r);
        std::string text;
        const record back = through_json(r, &text);
        EXPECT_TRUE(back == r) << rw.what << "\n" << text;
        EXPECT_EQ(json_test::unsafe_byte(text), std::string::npos) << rw.what << "\n" << text;
    }
}

TEST_F(JsonRoundTrip, NotANumberComesBackAsNotANumber)
{
    record r = json_test::full_record();
    r.f = std::numeric_limits<float>::quiet_NaN();
    r.d = -std::numeric_limits<double>::quiet_NaN();
    r.ld = std::numeric_limits<long double>::quiet_NaN();
    const record back = through_json(r);
    EXPECT_TRUE(std::isnan(back.f));
    EXPECT_TRUE(std::isnan(back.d));
    EXPECT_TRUE(std::isnan(back.ld));
    // Everything else as it was.
    record got = back;
    // A NaN would make == false whatever the other members hold, so both sides are set to zero
    // before the comparison.
    got.f = r.f = 0;
    got.d = r.d = 0;
    got.ld = r.ld = 0;
    EXPECT_TRUE(got == r);
}

TEST_F(JsonRoundTrip, NotANumberKeepsItsSignAndPayload)
{
    const auto bits_of = [](const auto& v, std::size_t n) { return std::string(reinterpret_cast<const char*>(&v), n); };
    // The bits are copied, not converted, since arithmetic or a conversion may change a NaN's
    // payload.
    const auto float_of = [](std::uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    const auto double_of = [](std::uint64_t bits) {
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    };
    // Sign and exponent, then the 64 bits below them.
    const auto long_double_of = [](std::uint16_t high, std::uint64_t low) {
        long double v = 0;
        unsigned char b[sizeof(long double)] = {};
        std::memcpy(b, &low, 8);
        std::memcpy(b + 8, &high, 2);
        std::memcpy(&v, b, sizeof v);
        return v;
    };
    struct row {
        const char* what;
        float f;
        double d;
        long double ld;
    };
    // In the second row the float and the double have the top mantissa bit clear, which makes them
    // signalling NaNs. The long double is negative and quiet, with 0x42 in its low bits.
    const std::vector<row> rows = {
        {"negative", -std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
         -std::numeric_limits<long double>::quiet_NaN()},
        {"payloads", float_of(0x7fa00001), double_of(0x7ff4000000000123ULL),
         long_double_of(0xffff, 0xc000000000000042ULL)},
    };
    for (const row& rw : rows) {
        record r = json_test::full_record();
        r.f = rw.f;
        r.d = rw.d;
        r.ld = rw.ld;
        std::string text;
        const record back = through_json(r, &text);
        EXPECT_EQ(bits_of(back.f, 4), bits_of(rw.f, 4)) << rw.what << "\n" << text;
        EXPECT_EQ(bits_of(back.d, 8), bits_of(rw.d, 8)) << rw.what << "\n" << text;
        // Only 10 bytes carry the value, 8 of mantissa and 2 of sign and exponent; the rest of a
        // long double is padding and may differ.
        EXPECT_EQ(bits_of(back.ld, 10), bits_of(rw.ld, 10)) << rw.what << "\n" << text;
    }
}

TEST_F(JsonRoundTrip, SubnormalValuesComeBackExact)
{
    record r = json_test::full_record();
    // Multiples of 3, 5 and 7 set several of the lowest mantissa bits, so rounding to a neighbour
    // or to zero is noticed.
    r.f = std::numeric_limits<float>::denorm_min() * 3;
    r.d = std::numeric_limits<double>::denorm_min() * 5;
    r.ld = std::numeric_limits<long double>::denorm_min() * 7;
    std::string text;
    const record back = through_json(r, &text);
    EXPECT_EQ(back.f, r.f) << text;
    EXPECT_EQ(back.d, r.d) << text;
    EXPECT_EQ(back.ld, r.ld) << text;
}

TEST_F(JsonRoundTrip, RuntimeObjectWithPointersAndReferences)
{
    const record r = json_test::full_record();
    const trel::ext_node_object* root = layout("json_test::linked");
    ASSERT_NE(root, nullptr);
    internalized_instance rt(root, obj_id(0x99), trel::obj_version(0));
    const trel::ext_node_class* base = root->find_base("json_test::record");
    ASSERT_NE(base, nullptr);
    // The compiled record can fill only the base part of a linked object, so the accessor views rt
    // through the base's node.
    internalized_instance::accessor(base, rt).extract_from(obj_ref(record::kmv_class, const_cast<record*>(&r)));
    // Pointers and references are held as ids in a run-time object, so no target object has to
    // exist.
    put(rt["next"], obj_id(0x13));
    put(rt["owner"], obj_id::na());
    put(push(rt["many"]), obj_id(0x14));
    put(push(rt["many"]), obj_id::null());
    // This id is above both 2^53 and 2^63, so a detour through a double or a signed 64-bit number
    // would not keep it.
    put(push(rt["many"]), obj_id(0xfedcba9876543210));
    auto [k1, v1] = push_entry(rt["by_name"]);
    put(k1, std::string("first"));
    put(v1, obj_id(0x21));
    // The empty key is added second though it sorts before "first"; the checks by index below thus
    // show that entries keep their written order.
    auto [k2, v2] = push_entry(rt["by_name"]);
    put(k2, std::string(""));
    put(v2, obj_id::null());

    const std::string text = to_json(rt);
    internalized_instance back = read(text);
    EXPECT_EQ(back.id(), obj_id(0x99));
    // Comparing pointers is enough, as the parser gets its layout from the same cache as root.
    EXPECT_EQ(back.node(), root);
    EXPECT_EQ(to_json(back), text);

    EXPECT_EQ(get<obj_id>(back["next"]), obj_id(0x13));
    EXPECT_EQ(get<obj_id>(back["owner"]), obj_id::na());
    ASSERT_EQ(back["many"].size(), 3u);
    EXPECT_EQ(get<obj_id>(back["many"][0]), obj_id(0x14));
    EXPECT_EQ(get<obj_id>(back["many"][1]), obj_id::null());
    EXPECT_EQ(get<obj_id>(back["many"][2]), obj_id(0xfedcba9876543210));
    ASSERT_EQ(back["by_name"].size(), 2u);
    EXPECT_EQ(get<std::string>(back["by_name"].key(0)), "first");
    EXPECT_EQ(get<obj_id>(back["by_name"].value(0)), obj_id(0x21));
    EXPECT_EQ(get<std::string>(back["by_name"].key(1)), "");
    EXPECT_EQ(get<obj_id>(back["by_name"].value(1)), obj_id::null());

    const obj_ref copy = internalized_instance::accessor(base, back).extract(record::kmv_class);
    EXPECT_TRUE(*static_cast<const record*>(copy.ptr()) == r);
    record::kmv_class.destroy(copy.ptr());
}

TEST_F(JsonRoundTrip, ObjectsOfABackupArray)
{
    // The array a text backup holds after its header: "[", a new line, the
    // objects separated by "," and a new line, a new line, "]", a new line.
    std::vector<std::string> written;
    std::ostringstream os;
    os << "[\n";
    for (int n = 0; n < 3; ++n) {
        record r = json_test::full_record();
        // A different i and id in each object make a swapped or repeated one visible in the final
        // comparison.
        r.i = n;
        internalized_instance rt(layout("json_test::record"), obj_id(0x100 + n), trel::obj_version(0));
        (*rt).extract_from(obj_ref(record::kmv_class, &r));
        written.push_back(to_json(rt));
        os << (n > 0 ? ",\n" : "") << written.back();
    }
    os << "\n]\n";

    trel::parser_json parser(_layouts);
    // All parse calls share this stream, so each must stop right after its object and leave the
    // separator for the loop.
    std::istringstream is(os.str());
    char c = 0;
    ASSERT_TRUE(is >> c);
    ASSERT_EQ(c, '[');
    std::vector<std::string> read;
    for (;;) {
        internalized_instance instance;
        if (parser.parse(is, instance))
            read.push_back(to_json(instance));
        // Extraction skips the new lines. With three objects c becomes ',' twice and then ']',
        // which ends the loop.
        if (!(is >> c) || c != ',')
            break;
    }
    // If the text ran out early, c would still hold the last separator and this would fail.
    EXPECT_EQ(c, ']');
    EXPECT_EQ(read, written);
}

} // namespace
