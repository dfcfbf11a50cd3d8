#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The limits of the widest type: the lowest value is reached exactly (it has
// no positive counterpart) and anything past either limit is held there.
TEST(ReadDecimal, HoldsValuesAtTheLimitsGiven)
{
    const struct {
        const char* text;
        long long lowest, highest, value;
    } cases[] = {
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN},
        {"-9223372036854775809", LLONG_MIN, LLONG_MAX, LLONG_MIN},
        {"9223372036854775807", LLONG_MIN, LLONG_MAX, LLONG_MAX},
        {"123456789012345678901234567890", LLONG_MIN, LLONG_MAX, LLONG_MAX},
        {"300", -128, 127, 127},
        {"-129", -128, 127, -128},
        {"-128", -128, 127, -128},
        {"-5", 0, 255, 0},
        {" +42 rest", 0, 255, 42},
        {"", LLONG_MIN, LLONG_MAX, 0},
        {"-x", LLONG_MIN, LLONG_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trel::read_decimal(c.text, c.lowest, c.highest), c.value) << '"' << c.text << '"';
}

} // namespace
