#pragma once
// The orders in which queries compare values, as the tests' own filters
// evaluate them: numbers with NaN after every number and equal to NaN (-0
// equal to 0), texts byte by byte as signed bytes, the shorter continued
// with NULs, then the shorter first. Negative, 0 or positive.

#include <algorithm>
#include <cmath>
#include <string>

namespace trel::testkit {

template <class F>
int floating_order(F a, F b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

inline int text_order(const std::string& a, const std::string& b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const signed char x = i < a.size() ? static_cast<signed char>(a[i]) : 0;
        const signed char y = i < b.size() ? static_cast<signed char>(b[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace trel::testkit
