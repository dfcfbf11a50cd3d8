// Class ids, member names, class versions, type-name composition and the
// reflection failures.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "trel/rfx.h"

namespace {

// Each id is built once from a literal and once from a std::string. Equality and hash must agree
// for both, or an id would be missed in a hashed lookup depending on how it was made.
TEST(cls_id, compares_and_hashes_by_text)
{
    EXPECT_EQ(trel::cls_id("trel::A"), trel::cls_id(std::string("trel::A")));
    EXPECT_EQ(trel::cls_id("trel::A").hash(), trel::cls_id(std::string("trel::A")).hash());
    // A prefix sorts before the longer text, and "trel::AB" comes before "trel::B" because 'A' is
    // below 'B'. Ordering by length would fail the second check.
    EXPECT_LT(trel::cls_id("trel::A"), trel::cls_id("trel::AB"));
    EXPECT_LT(trel::cls_id("trel::AB"), trel::cls_id("trel::B"));
    EXPECT_LT(trel::cls_id(""), trel::cls_id("a"));
    EXPECT_EQ(trel::cls_id::null_type().text(), "no type");
    // The addresses are compared, so null_type() has to return a reference to one lasting object,
    // not a fresh copy.
    EXPECT_EQ(&trel::cls_id::null_type(), &trel::cls_id::null_type());
    EXPECT_EQ(fmt::format("[{}]", trel::cls_id("x::y")), "[x::y]");
}

TEST(mbr_id, orders_by_text)
{
    // Inserted out of order on purpose: the walk below shows the order of the keys, not of
    // insertion.
    std::map<trel::mbr_id, int> m{{"_b", 2}, {"_a", 1}, {"_ab", 3}};
    std::string order;
    for (const auto& [k, v] : m)
        order += k.text() + ",";
    EXPECT_EQ(order, "_a,_ab,_b,");
}

TEST(cls_version, text_forms)
{
    struct row {
        const char* text;
        std::uint32_t value;
    };
    // Blanks are skipped, then digits are read up to the first other character. "3x" gives 3,
    // while "x3" has no leading digits and gives 0.
    const row rows[] = {
        {"", 0}, {"12", 12}, {"  7", 7}, {"3x", 3}, {"x3", 0}, {"4294967295", 4294967295u},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(trel::cls_version(std::string(r.text)).value(), r.value);
    }
    // Digits beyond the 32-bit range give some value without failing.
    EXPECT_NO_THROW(trel::cls_version(std::string("99999999999")));
    EXPECT_EQ(static_cast<std::string>(trel::cls_version(12)), "12");
    EXPECT_EQ(static_cast<std::string>(trel::cls_version()), "0");
    EXPECT_EQ(trel::cls_version::base_version(), trel::cls_version(0));
    // Versions order as numbers; as text, "10" would sort before "2".
    EXPECT_LT(trel::cls_version(2), trel::cls_version(10));
}

TEST(type_name, composition_of_container_ids)
{
    const trel::cls_id k(trel::type_name<int>::name());
    const trel::cls_id v(trel::type_name<std::string>::name());
    // The blank before the closing bracket belongs to the id. Ids compare by text, so dropping it
    // would name a different type.
    EXPECT_EQ(trel::str_combine("std::map<", k, ", ", v, " >"), "std::map<trel::sint32, trel::string >");
    EXPECT_EQ(trel::str_combine("std::set<", k, " >"), "std::set<trel::sint32 >");
    EXPECT_EQ(trel::str_combine("trel::ref<", trel::cls_id("trel::DBUser"), ">"), "trel::ref<trel::DBUser>");
    EXPECT_EQ(trel::str_combine("std::unique_ptr<", v, " >"), "std::unique_ptr<trel::string >");
    // Plain char shares its id with unsigned char, so the two cannot be told apart by name.
    EXPECT_STREQ(trel::type_name<char>::name(), trel::type_name<unsigned char>::name());
    EXPECT_STRNE(trel::type_name<char>::name(), trel::type_name<signed char>::name());
}

TEST(reflection_failures, messages_and_hierarchy)
{
    const trel::exception_unknown_type unknown(trel::cls_id("app::Missing"));
    EXPECT_STREQ(unknown.what(), "Unknown type app::Missing");
    EXPECT_EQ(unknown.type(), "app::Missing");

    const trel::exception_multiple_versions_mapped clash(trel::cls_id("app::Twice"), trel::cls_version(7));
    EXPECT_STREQ(clash.what(), "Multiple version handlers mapped to app::Twice:7");

    try {
        // Caught through a base reference, so the full message has to be reachable from the base
        // class.
        throw trel::exception_unknown_type(trel::cls_id("x"));
    } catch (const trel::exception_kmv_rfx_base& e) {
        EXPECT_STREQ(e.what(), "Unknown type x");
    }
    try {
        throw trel::exception_multiple_versions_mapped(trel::cls_id("y"), 0);
    } catch (const trel::exception_kmv_base& e) {
        EXPECT_STREQ(e.what(), "Multiple version handlers mapped to y:0");
    }
}

} // namespace
