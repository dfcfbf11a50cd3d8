#pragma once
// A point in time in whole seconds since 1970-01-01 00:00:00 UTC, without
// time zone or fraction. Log entries carry one, the object store records
// when objects are touched, and it travels as its one reflected member.

#include <chrono>
#include <cstdint>
#include <string>

#include "rfx/descriptors/cls.h"

namespace trel {

class TimeStamp {
public:
    using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

    static cls<TimeStamp> kmv_class; // "trel::TimeStamp"
    static void kmv_class_init(cls<TimeStamp>& c);

    // The epoch.
    TimeStamp() = default;
    explicit TimeStamp(long seconds) : _time(seconds) {}

    // The current time from time(), in whole seconds.
    static TimeStamp now();

    // A new time stamp n seconds later (earlier for negative n); a result
    // beyond the 64-bit range stops at its end.
    TimeStamp offset_seconds(long n) const;

    bool operator<(const TimeStamp& o) const { return _time < o._time; }
    bool operator>(const TimeStamp& o) const { return _time > o._time; }
    bool operator==(const TimeStamp& o) const { return _time == o._time; }

    explicit operator long() const { return _time; }
    // The count times 10^9 nanoseconds. A count beyond the range of the
    // time point (some 292 years from the epoch) gives its minimum or
    // maximum: stored and received time stamps are not trusted to fit.
    explicit operator time_point() const;
    // The count in decimal, "-" before times before the epoch.
    explicit operator std::string() const;

private:
    std::int64_t _time = 0;
};

} // namespace trel
