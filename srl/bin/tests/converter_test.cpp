// Converting stored primitive values to the member's type, and which pairs
// of types have no conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "srl/bin/converter.h"
#include "srl/srl_exceptions.h"

namespace {

using trel::cls_id;
using trel::converter_factory;
using trel::type_name;

// Checks the converters that converter_factory picks for a stored type and a member type, each
// given by name and size in bytes. raw turns a value into its bytes, and convert passes those
// bytes through a converter and reads the result as the member's type. Tests that need to see the
// output bytes, the class of the converter or the text of an error call create directly. The last
// test runs through all pairs of its list of types.
template <class T>
std::string raw(T v)
{
    std::string b(sizeof v, '\0');
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// The value a stored A reads as when the member is a B.
template <class A, class B>
B convert(A a)
{
    // The size is part of the key along with the name: the same name with another size is a
    // different request and may have no conversion.
    const auto c = converter_factory().create(type_name<A>::name(), std::int64_t(sizeof(A)), type_name<B>::name(),
                                              std::int64_t(sizeof(B)));
    const std::string in = raw(a);
    alignas(16) char out[16];
    // Bytes the converter fails to write keep 0x5a and spoil the result, where a zeroed buffer
    // could hide them. Sixteen aligned bytes are enough for the widest type used, long double.
    std::memset(out, 0x5a, sizeof out);
    (*c)(in.data(), out);
    B b;
    std::memcpy(&b, out, sizeof b);
    return b;
}

TEST(converter, signed_and_unsigned_integers)
{
    // Between integers the low bits are kept and widening follows the sign of the source, not of
    // the target. So signed char -1 becomes 0xFFFF as unsigned short, while unsigned char 255
    // stays 255 as int.
    EXPECT_EQ((convert<int, long>(-1)), -1L);
    EXPECT_EQ((convert<int, unsigned char>(-1)), 255);
    EXPECT_EQ((convert<signed char, unsigned short>(-1)), 0xFFFF);
    EXPECT_EQ((convert<unsigned char, int>(255)), 255);
    EXPECT_EQ((convert<unsigned int, short>(0xFFFFFFFFu)), -1);
    // Only the low 32 bits survive: bit 32 is dropped and 5 remains. Integers wrap in this way,
    // unlike floating values, which are held to the target's range.
    EXPECT_EQ((convert<long, int>(0x1'0000'0005L)), 5);
    EXPECT_EQ((convert<wchar_t, unsigned int>(L'\xFFFFFFFF')), 0xFFFFFFFFu);
    EXPECT_EQ((convert<unsigned short, wchar_t>(0xFFFF)), wchar_t(0xFFFF));
}

TEST(converter, integral_and_floating)
{
    EXPECT_EQ((convert<int, double>(-1)), -1.0);
    // The fraction is cut off toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ((convert<double, int>(2.9)), 2);
    EXPECT_EQ((convert<double, int>(-2.9)), -2);
    // 2^63 as an unsigned source, not a negative number.
    EXPECT_EQ((convert<unsigned long, double>(1ul << 63)), 9223372036854775808.0);
    // 1.8e19 lies between 2^63 and 2^64, so going through a signed 64-bit integer would lose it.
    EXPECT_EQ((convert<double, unsigned long>(1.8e19)), 18000000000000000000ul);
    // -32768 is the lowest short and still in range, so the lower bound itself has to convert
    // unchanged.
    EXPECT_EQ((convert<float, short>(-32768.0f)), -32768);
    // Outside the target's range the value is held to it; NaN gives 0.
    EXPECT_EQ((convert<double, int>(1e10)), std::numeric_limits<int>::max());
    EXPECT_EQ((convert<float, int>(-1e10f)), std::numeric_limits<int>::min());
    // A negative floating value becomes 0 in an unsigned target, where a negative integer would
    // wrap to a large number.
    EXPECT_EQ((convert<double, unsigned int>(-1.0)), 0u);
    EXPECT_EQ((convert<double, unsigned long>(1e30)), std::numeric_limits<unsigned long>::max());
    EXPECT_EQ((convert<double, long>(std::nan(""))), 0);
    EXPECT_EQ((convert<long double, signed char>(300.0L)), 127);
}

TEST(converter, floating_to_floating)
{
    EXPECT_EQ((convert<double, float>(0.1)), 0.1f);
    // Widening is exact, so the result is the float's own value, which is not the double 0.1.
    EXPECT_EQ((convert<float, double>(0.1f)), double(0.1f));
    // Too large for a float gives infinity; holding to the largest value applies to integer
    // targets only.
    EXPECT_TRUE(std::isinf(convert<double, float>(1e300)));
    EXPECT_EQ((convert<long double, double>(1.5L)), 1.5);
    EXPECT_EQ((convert<double, long double>(3.5)), 3.5L);

    // Into a long double only the ten value bytes carry anything; the rest
    // is zero, not what lay there before.
    const auto c = converter_factory().create("trel::double", 8, "trel::ldouble", 16);
    const std::string in = raw(3.5);
    char out[16];
    // The fill makes the six bytes behind the value visible: they must be written as zeros, not
    // merely left alone.
    std::memset(out, 0x5a, sizeof out);
    (*c)(in.data(), out);
    EXPECT_EQ(std::string(out + 10, 6), std::string(6, '\0'));
}

TEST(converter, to_and_from_bool)
{
    // NaN is not equal to zero and so reads as true, although the same value gives 0 in an
    // integer.
    EXPECT_TRUE((convert<double, bool>(std::nan(""))));
    EXPECT_TRUE((convert<int, bool>(-5)));
    EXPECT_FALSE((convert<float, bool>(0.0f)));
    // Negative zero has its sign bit set but compares equal to zero; a test for nonzero bytes
    // would wrongly give true.
    EXPECT_FALSE((convert<double, bool>(-0.0)));
    EXPECT_EQ((convert<bool, double>(true)), 1.0);
    EXPECT_EQ((convert<bool, double>(false)), 0.0);
    EXPECT_EQ((convert<bool, long>(true)), 1);
    // A bool is stored as one byte, 0 or 1.
    const auto c = converter_factory().create("trel::sint32", 4, "trel::bool", 1);
    // 7 has to be tested against zero, since copying its low byte would store 7 in the bool.
    const std::string in = raw(7);
    char out = 0x5a;
    (*c)(in.data(), &out);
    EXPECT_EQ(out, 1);
}

TEST(converter, same_type_copies_bytes)
{
    struct row {
        const char* stored;
        std::int64_t stored_size;
        const char* runtime;
        std::int64_t runtime_size;
    };
    // char and unsigned char share an id, so do long and long long; a type
    // outside the table converts only to itself.
    for (const row& r : {row{"trel::uint8", 1, "trel::uint8", 1}, row{"trel::sint64", 8, "trel::sint64", 8},
                         row{"trel::time_point", 8, "trel::time_point", 8}}) {
        const auto c = converter_factory().create(r.stored, r.stored_size, r.runtime, r.runtime_size);
        // The class of the converter is checked, not a value, because a plain copy and a real
        // conversion could give equal bytes here.
        EXPECT_NE(dynamic_cast<const trel::converter_same*>(c.get()), nullptr) << r.stored;
    }
    const auto c = converter_factory().create("trel::sint32", 4, "trel::sint32", 4);
    const std::string in = raw(-123456);
    char out[4];
    (*c)(in.data(), out);
    EXPECT_EQ(std::string(out, 4), in);

    // A stored bool byte other than 0 and 1 reaches a bool member as 1.
    const auto b = converter_factory().create("trel::bool", 1, "trel::bool", 1);
    // The byte is kept in a char because a C++ bool holding 5 would be undefined. For the same
    // reason this pair cannot be a plain copy, although both types are equal.
    const char five = 5;
    char bool_out = 0x5a;
    (*b)(&five, &bool_out);
    EXPECT_EQ(bool_out, 1);
}

TEST(converter, pairs_without_conversion)
{
    struct row {
        const char* stored;
        std::int64_t stored_size;
        const char* runtime;
        std::int64_t runtime_size;
        const char* text;
    };
    // Sizes go in as bytes and come out in the message as bits, so 32 bytes are reported as 256.
    // The first two rows fail on the size that goes with sint32, and time_point fails although it
    // is as wide as sint64.
    const row rows[] = {
        {"trel::sint32", 4, "trel::sint32", 8, "cannot convert from trel::sint32 (32 bits) to trel::sint32 (64 bits)"},
        {"trel::sint32", 8, "trel::sint64", 8, "cannot convert from trel::sint32 (64 bits) to trel::sint64 (64 bits)"},
        {"trel::time_point", 8, "trel::sint64", 8,
         "cannot convert from trel::time_point (64 bits) to trel::sint64 (64 bits)"},
        {"trel::double", 8, "trel::string", 32, "cannot convert from trel::double (64 bits) to trel::string (256 bits)"},
        {"trel::uint16", 2, "app::unknown", 2, "cannot convert from trel::uint16 (16 bits) to app::unknown (16 bits)"},
    };
    for (const row& r : rows) {
        try {
            converter_factory().create(r.stored, r.stored_size, r.runtime, r.runtime_size);
            ADD_FAILURE() << r.text;
        } catch (const trel::exception_no_suitable_conversion& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    EXPECT_TRUE(converter_factory::in_table("trel::wchar", 4));
    // wchar is in the table with 4 bytes only; the name alone is not enough.
    EXPECT_FALSE(converter_factory::in_table("trel::wchar", 2));
    EXPECT_FALSE(converter_factory::in_table("trel::time_point", 8));
    EXPECT_EQ(converter_factory::table_size("trel::ldouble"), 16u);
}

// Every ordered pair of the table converts.
TEST(converter, every_pair_of_the_table)
{
    // The types are listed here by hand with their sizes, so a type added to the table is covered
    // only once it is added here too.
    const std::pair<const char*, std::int64_t> types[] = {
        {"trel::uint8", 1},  {"trel::uint16", 2}, {"trel::uint32", 4}, {"trel::uint64", 8},  {"trel::sint8", 1},
        {"trel::sint16", 2}, {"trel::sint32", 4}, {"trel::sint64", 8}, {"trel::wchar", 4},   {"trel::bool", 1},
        {"trel::float", 4},  {"trel::double", 8}, {"trel::ldouble", 16},
    };
    int made = 0;
    for (const auto& a : types)
        for (const auto& b : types) {
            const auto c = converter_factory().create(a.first, a.second, b.first, b.second);
            // A stored one reads as one.
            char in[16] = {};
            if (std::string(a.first) == "trel::float")
                std::memcpy(in, raw(1.0f).data(), 4);
            else if (std::string(a.first) == "trel::double")
                std::memcpy(in, raw(1.0).data(), 8);
            else if (std::string(a.first) == "trel::ldouble")
                std::memcpy(in, raw(1.0L).data(), 10);
            else
                in[0] = 1;
            // Starting from zeros is enough here, since a stored one must leave something other
            // than zero in each target type.
            char out[16] = {};
            (*c)(in, out);
            char one[16] = {};
            if (std::string(b.first) == "trel::float")
                std::memcpy(one, raw(1.0f).data(), 4);
            else if (std::string(b.first) == "trel::double")
                std::memcpy(one, raw(1.0).data(), 8);
            else if (std::string(b.first) == "trel::ldouble")
                std::memcpy(one, raw(1.0L).data(), 10);
            else
                one[0] = 1;
            // The comparison covers the target's full size, including the zero tail of a long
            // double.
            EXPECT_EQ(std::string(out, std::size_t(b.second)), std::string(one, std::size_t(b.second)))
                << a.first << " -> " << b.first;
            ++made;
        }
    // 13 stored types times 13 member types make 169 pairs.
    EXPECT_EQ(made, 169);
}

} // namespace
