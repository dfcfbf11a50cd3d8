/*
 * Reads the clock in whole seconds, shifts a time stamp and converts it to text or to a nanosecond
 * time point, stopping at the ends of the range where the arithmetic would overflow.
 */
#include "error/TimeStamp.h"

#include <ctime>
#include <limits>

namespace trel {

cls<TimeStamp> TimeStamp::kmv_class{"trel::TimeStamp"};

void TimeStamp::kmv_class_init(cls<TimeStamp>& c) { c.member(&TimeStamp::_time, "_time"); }

TimeStamp TimeStamp::now() { return TimeStamp(static_cast<long>(std::time(nullptr))); }

TimeStamp TimeStamp::offset_seconds(long n) const
{
    std::int64_t sum = 0;
    // The sum can only overflow when both operands have the same sign, so the sign of n tells
    // which end was passed.
    if (__builtin_add_overflow(_time, n, &sum))
        sum = n > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return TimeStamp(sum);
}

TimeStamp::operator time_point() const
{
    constexpr std::int64_t per_second = 1'000'000'000;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / per_second;
    // The limit is 9223372036: that many seconds times 10^9 still fits in 64 bits, one more does
    // not.
    if (_time > limit)
        return time_point::max();
    if (_time < -limit)
        return time_point::min();
    return time_point(std::chrono::nanoseconds(_time * per_second));
}

TimeStamp::operator std::string() const { return std::to_string(_time); }

} // namespace trel
