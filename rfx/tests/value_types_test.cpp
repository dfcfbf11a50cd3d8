// The small reflected value types that stored records carry: the CRC-32C
// accumulator and stream positions, and their descriptors.

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>

#include "rfx/containers/crc32.h"
#include "rfx/field_name.h"
#include "rfx/kmv_stream_pos.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

std::uint32_t crc_of(const std::string& text)
{
    trel::crc32 c;
    c.append(text);
    return c.value();
}

TEST(crc32, register_without_final_inversion)
{
    EXPECT_EQ(trel::crc32().value(), 0xFFFFFFFFu);
    EXPECT_EQ(crc_of(""), 0xFFFFFFFFu);
    // The complement of the CRC-32C check value 0xE3069283.
    EXPECT_EQ(crc_of("123456789"), 0x1CF96D7Cu);
    EXPECT_EQ(crc_of("123456789"), ~0xE3069283u);
    // 32 zero bytes, a known CRC-32C vector (0x8A9136AA) without inversion.
    EXPECT_EQ(crc_of(std::string(32, '\0')), ~0x8A9136AAu);
    // Bytes above 0x7F are taken unsigned: 32 bytes of 0xFF give 0x62A8AB43.
    EXPECT_EQ(crc_of(std::string(32, '\xFF')), ~0x62A8AB43u);

    EXPECT_EQ(trel::crc32::crc_c[0], 0u);
    EXPECT_EQ(trel::crc32::crc_c[1], 0xF26B8303u);
    EXPECT_EQ(trel::crc32::crc_c[128], 0x82F63B78u);
}

TEST(crc32, appending_in_pieces_equals_one_call)
{
    const std::string text = "The quick brown fox jumps over the lazy dog\x80\xFF";
    const std::uint32_t whole = crc_of(text);
    for (std::size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE(split);
        trel::crc32 by_string, by_length, by_range, by_char;
        by_string.append(text.substr(0, split));
        by_string.append(text.substr(split));
        by_length.append(text.data(), split);
        by_length.append(text.data() + split, text.size() - split);
        by_range.append(text.data(), text.data() + split);
        by_range.append(text.data() + split, text.data() + text.size());
        for (char c : text)
            by_char.append(c);
        EXPECT_EQ(by_string.value(), whole);
        EXPECT_EQ(by_length.value(), whole);
        EXPECT_EQ(by_range.value(), whole);
        EXPECT_EQ(by_char.value(), whole);
    }
}

TEST(crc32, clear_compare_and_copy)
{
    trel::crc32 a;
    a.append("abc");
    trel::crc32 b = a;
    EXPECT_EQ(a, b);
    b.append('d');
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(b.value(), a.value());
    a.clear();
    EXPECT_EQ(a, trel::crc32());
    EXPECT_NE(a, b);
}

TEST(kmv_stream_pos, converts_to_and_from_stream_positions)
{
    for (std::int64_t v : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{4096}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(v);
        const trel::kmv_stream_pos p(v);
        const std::streampos s = p;
        EXPECT_EQ(std::streamoff(s), v);
        EXPECT_EQ(trel::kmv_stream_pos(s).value(), v);
    }
    // The failure position a stream reports is kept as -1 and given back as it.
    std::istringstream failed;
    failed.setstate(std::ios::failbit);
    const trel::kmv_stream_pos at_failure(failed.tellg());
    EXPECT_EQ(at_failure.value(), -1);
    EXPECT_EQ(std::streampos(at_failure), std::streampos(-1));
    EXPECT_EQ(trel::kmv_stream_pos().value(), 0);

    // A position taken from a stream seeks back to the same place.
    std::istringstream in("0123456789");
    in.seekg(6);
    const trel::kmv_stream_pos six(in.tellg());
    in.seekg(0);
    in.seekg(six);
    EXPECT_EQ(in.get(), '6');
}

// Each value type is registered under its class id with one member that is
// the stored field itself.
TEST(value_types, descriptors_hold_the_one_stored_field)
{
    trel::crc32 crc;
    crc.append("123456789");
    const trel::kmv_stream_pos pos(-1);
    const trel::field_name path("A::x");

    struct row {
        const trel::cls_base& descriptor;
        const std::type_info& type;
        const char* id;
        const char* member;
        const char* member_type;
        const void* object;
        bool (*holds_value)(const void* field);
    };
    const row rows[] = {
        {trel::crc32::kmv_class, typeid(trel::crc32), "trel::crc32", "_crc", "trel::uint32", &crc,
         [](const void* f) { return *static_cast<const std::uint32_t*>(f) == 0x1CF96D7Cu; }},
        {trel::kmv_stream_pos::kmv_class, typeid(trel::kmv_stream_pos), "trel::kmv_stream_pos", "_pos",
         "trel::sint64", &pos, [](const void* f) { return *static_cast<const std::int64_t*>(f) == -1; }},
        {trel::field_name::kmv_class, typeid(trel::field_name), "trel::field_name", "_fieldname", "trel::string",
         &path, [](const void* f) { return *static_cast<const std::string*>(f) == "A::x"; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id(r.id)), &r.descriptor);
        EXPECT_EQ(&trel::cls_reg::get_cls(r.type), &r.descriptor);
        const auto& d = dynamic_cast<const trel::cls_class_base&>(r.descriptor);
        ASSERT_EQ(d.get_members().size(), 1u);
        const trel::mbr_base& m = *d.get_members()[0];
        EXPECT_EQ(m.name(), trel::mbr_id(r.member));
        EXPECT_EQ(m.get_cls().clsid(), trel::cls_id(r.member_type));
        EXPECT_TRUE(r.holds_value(m.get_const_ptr(r.object)));
        // Known under version 0 of its class id.
        const auto versions = trel::cls_reg::get_classes_cls_v();
        const auto it = versions.find(std::pair(trel::cls_id(r.id), trel::cls_version()));
        ASSERT_NE(it, versions.end());
        EXPECT_EQ(it->second, &r.descriptor);
    }
}

} // namespace
} // namespace rfx_test
