/*
 * Reads a signed decimal number from text and holds it within two limits, doing its sums below
 * zero.
 */
#include "platform/decimal.h"

#include <cctype>
#include <cstddef>

namespace trel {

long long read_decimal(std::string_view text, long long lowest, long long highest)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range reaches the lowest limit.
    long long magnitude = 0;
    const long long floor = negative ? lowest : -highest;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying so nothing overflows: with floor -105 and -10 so far, digit 6
        // gives -99 / 10 = -9 and clamps.
        if (magnitude < (floor + digit) / 10) {
            magnitude = floor;
        } else {
            magnitude = magnitude * 10 - digit;
            // Needed near zero: with floor -5, a first digit 7 passes the division test, since 2 /
            // 10 is 0.
            if (magnitude < floor)
                magnitude = floor;
        }
    }
    return negative ? magnitude : -magnitude;
}

} // namespace trel
