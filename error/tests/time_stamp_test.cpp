// Time stamps: text and time-point conversions, offsets, order, the current
// time, and the reflected form.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "error/TimeStamp.h"

namespace {

using trel::TimeStamp;
using namespace std::chrono;

// The limits are those of long, and the texts expected below need it to be 64 bits wide.
constexpr long long_max = std::numeric_limits<long>::max();
constexpr long long_min = std::numeric_limits<long>::min();

TEST(time_stamp, text_and_time_point)
{
    struct row {
        long seconds;
        std::string text;
        std::int64_t nanoseconds;
    };
    // Each third value is the seconds times 1'000'000'000. For 9223372036 the product still fits,
    // as the largest signed 64-bit number is 9223372036854775807; one second more would exceed it.
    const row rows[] = {
        {0, "0", 0},
        {-1, "-1", -1'000'000'000},
        {1650923704, "1650923704", 1650923704'000'000'000},
        {-1650923704, "-1650923704", -1650923704'000'000'000},
        // The last whole seconds the nanosecond time point holds.
        {9223372036, "9223372036", 9223372036'000'000'000},
        {-9223372036, "-9223372036", -9223372036'000'000'000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const TimeStamp t(r.seconds);
        EXPECT_EQ(static_cast<std::string>(t), r.text);
        EXPECT_EQ(static_cast<long>(t), r.seconds);
        // Comparing the raw count also fixes the time point's tick at one nanosecond.
        EXPECT_EQ(static_cast<TimeStamp::time_point>(t).time_since_epoch().count(), r.nanoseconds);
    }
    // A default time stamp is the epoch, count zero.
    EXPECT_EQ(static_cast<TimeStamp::time_point>(TimeStamp()), TimeStamp::time_point(system_clock::from_time_t(0)));
}

TEST(time_stamp, extreme_counts_convert_without_overflow)
{
    // The smallest count has no positive counterpart in 64 bits, so a conversion that dropped the
    // sign first would overflow here.
    EXPECT_EQ(static_cast<std::string>(TimeStamp(long_min)), "-9223372036854775808");
    EXPECT_EQ(static_cast<std::string>(TimeStamp(long_max)), "9223372036854775807");
    // Beyond some 292 years the time point stops at its ends.
    EXPECT_EQ(static_cast<TimeStamp::time_point>(TimeStamp(9223372037)), TimeStamp::time_point::max());
    EXPECT_EQ(static_cast<TimeStamp::time_point>(TimeStamp(long_max)), TimeStamp::time_point::max());
    // The lower end mirrors the upper: -9223372037 seconds would need fewer nanoseconds than 64
    // bits can hold, so the result stays at min() and does not wrap to a positive time.
    EXPECT_EQ(static_cast<TimeStamp::time_point>(TimeStamp(-9223372037)), TimeStamp::time_point::min());
    EXPECT_EQ(static_cast<TimeStamp::time_point>(TimeStamp(long_min)), TimeStamp::time_point::min());
}

TEST(time_stamp, offsets_leave_the_original_unchanged)
{
    const TimeStamp t(1650923704);
    const TimeStamp earlier = t.offset_seconds(-900);
    // 1650923704 - 900 = 1650922804, while t, read again on the next line, keeps its count.
    EXPECT_EQ(static_cast<long>(earlier), 1650922804);
    EXPECT_EQ(static_cast<long>(t), 1650923704);
    EXPECT_EQ(static_cast<long>(t.offset_seconds(86400)), 1651010104);
    EXPECT_EQ(static_cast<long>(TimeStamp().offset_seconds(-5)), -5);
    EXPECT_EQ(t.offset_seconds(0), t);
    // Offsets saturate: only 1 of the 10 seconds fits before the limit, and the result stops
    // there. The next line does the same at the lower end.
    EXPECT_EQ(static_cast<long>(TimeStamp(long_max - 1).offset_seconds(10)), long_max);
    EXPECT_EQ(static_cast<long>(TimeStamp(long_min + 1).offset_seconds(-10)), long_min);
}

TEST(time_stamp, comparisons_follow_the_counts)
{
    struct row {
        long a, b;
        bool less, greater, equal;
    };
    const row rows[] = {
        {5, 5, false, false, true},
        {4, 5, true, false, false},
        {5, 4, false, true, false},
        {-1, 0, true, false, false},
        {long_min, long_max, true, false, false},
    };
    // The row with both limits matters most: comparing by subtraction would overflow there and
    // could turn the order round.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.a) + " vs " + std::to_string(r.b));
        EXPECT_EQ(TimeStamp(r.a) < TimeStamp(r.b), r.less);
        EXPECT_EQ(TimeStamp(r.a) > TimeStamp(r.b), r.greater);
        EXPECT_EQ(TimeStamp(r.a) == TimeStamp(r.b), r.equal);
    }
}

TEST(time_stamp, now_is_the_current_second)
{
    // Reading the clock on both sides allows for a second that changes midway: before 100, now 101
    // and after 101 still passes.
    const long before = static_cast<long>(std::time(nullptr));
    const long now = static_cast<long>(TimeStamp::now());
    const long after = static_cast<long>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    const TimeStamp copy = TimeStamp::now();
    TimeStamp assigned;
    assigned = copy;
    // Compared with the stored copy and not with another now(), which could already be a second
    // later.
    EXPECT_EQ(assigned, copy);
}

TEST(time_stamp, reflected_with_one_signed_64_bit_member)
{
    const trel::cls_class_base& d = TimeStamp::kmv_class;
    EXPECT_EQ(d.clsid(), trel::cls_id("trel::TimeStamp"));
    EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("trel::TimeStamp")), &d);
    // Has to stop the test on failure, since the lines below index the first member.
    ASSERT_EQ(d.get_members().size(), 1u);
    EXPECT_EQ(d.get_members()[0]->name().text(), "_time");
    EXPECT_EQ(&d.get_members()[0]->get_cls(), &trel::cls_reg::get_cls<std::int64_t>());
    EXPECT_TRUE(d.get_bases().empty());

    // Created by class id as the epoch; the member is the count itself.
    void* p = d.create();
    ASSERT_NE(p, nullptr);
    // The pointer may be cast to TimeStamp because the descriptor that created it is that class's
    // own.
    EXPECT_EQ(*static_cast<TimeStamp*>(p), TimeStamp());
    *static_cast<std::int64_t*>(d.get_members()[0]->get_ptr(p)) = 1650923704;
    // The write went through get_ptr, so this shows that it yields the address of the count inside
    // the object and not of a copy.
    EXPECT_EQ(*static_cast<TimeStamp*>(p), TimeStamp(1650923704));
    // Goes back through the descriptor, which knows the type behind the void pointer.
    d.destroy(p);
}

} // namespace
