// The canceller: a request calls what is armed, on the canceller's own
// thread, and aborts a command still running after the grace time (or
// past an arming's time limit); nothing else ever runs, and disarming waits
// for a cancel under way, so a command's connection is never touched after
// the command returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/canceller.h"

namespace canceller_test {

using namespace std::chrono_literals;
using orvane_admin::canceller;

// What the canceller reported, as it reported it.
struct reports {
    std::mutex lock;
    std::vector<std::string> lines;
    std::promise<void> first;
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
        if (lines.size() == 1)
            first.set_value();
    }
};

TEST(Canceller, ARequestCallsTheArmedCancelOnItsOwnThread)
{
    canceller c({});
    std::promise<std::thread::id> called;
    c.arm([&] { called.set_value(std::this_thread::get_id()); });
    c.request();
    auto result = called.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_NE(result.get(), std::this_thread::get_id());
    c.disarm();
}

TEST(Canceller, RequestsOutsideAnArmingCancelNothing)
{
    canceller c({});
    std::atomic<int> calls{0};
    // Before the first arm, and after a disarm: dropped, and not kept for
    // the next arm.
    c.request();
    c.arm([&] { ++calls; });
    c.disarm();
    c.request();
    std::promise<void> called;
    c.arm([&] {
        if (++calls == 1)
            called.set_value();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 0);
    // A request of this arming cancels, once for requests that came together.
    c.request();
    c.request();
    ASSERT_EQ(called.get_future().wait_for(5s), std::future_status::ready);
    c.disarm();
    EXPECT_LE(calls.load(), 2);
    EXPECT_GE(calls.load(), 1);
}

TEST(Canceller, AFailedCancelIsReportedWithItsMessage)
{
    reports seen;
    canceller c([&](const std::string& line) { seen.add(line); });
    c.arm([] { throw std::runtime_error("server gone"); });
    c.request();
    ASSERT_EQ(seen.first.get_future().wait_for(5s), std::future_status::ready);
    c.disarm();
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.lines, std::vector<std::string>{"The interrupt could not be sent: server gone\n"});
}

TEST(Canceller, DisarmWaitsForACancelUnderWay)
{
    canceller c({});
    std::promise<void> started;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    c.arm([&] {
        started.set_value();
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        finished.store(true);
    });
    c.request();
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    auto disarmed = std::async(std::launch::async, [&] {
        c.disarm();
        return finished.load();
    });
    EXPECT_EQ(disarmed.wait_for(50ms), std::future_status::timeout);
    release.store(true);
    EXPECT_TRUE(disarmed.get());
}

TEST(Canceller, ARequestAbortsACommandStillRunningAfterTheGraceTime)
{
    // ^C and an end alike: a server that does not answer the interrupt
    // holds the command no longer than the grace time.
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "an end request" : "a plain request");
        canceller c({}, 100ms);
        std::atomic<int> cancels{0};
        std::promise<std::chrono::steady_clock::time_point> aborted;
        std::atomic<int> aborts{0};
        c.arm([&] { ++cancels; },
              [&] {
                  if (++aborts == 1)
                      aborted.set_value(std::chrono::steady_clock::now());
              });
        const auto asked = std::chrono::steady_clock::now();
        if (end)
            c.request_end();
        else
            c.request();
        auto when = aborted.get_future();
        ASSERT_EQ(when.wait_for(5s), std::future_status::ready);
        EXPECT_GE(when.get() - asked, 100ms);
        EXPECT_EQ(cancels.load(), 1);
        EXPECT_FALSE(c.timed_out());
        c.disarm();
    }
}

// A shell that is ending does not wait for a command that outlives its
// aborted exchange (local work, such as building a large request): the
// stuck hook comes the grace time after the first abort, once. A plain
// request, or a command that ends within that time, never calls it.
TEST(Canceller, AnEndingCommandThatOutlivesItsAbortCallsTheStuckHook)
{
    using clock = std::chrono::steady_clock;
    for (const bool end : {true, false}) {
        SCOPED_TRACE(end ? "an end request" : "a plain request");
        canceller c({}, 100ms);
        std::promise<clock::time_point> first_abort;
        std::atomic<int> aborts{0};
        std::promise<clock::time_point> stuck;
        std::atomic<int> stucks{0};
        c.on_stuck([&] {
            if (++stucks == 1)
                stuck.set_value(clock::now());
        });
        c.arm([] {}, [&] {
            if (++aborts == 1)
                first_abort.set_value(clock::now());
        });
        if (end)
            c.request_end();
        else
            c.request();
        auto aborted = first_abort.get_future();
        ASSERT_EQ(aborted.wait_for(5s), std::future_status::ready);
        auto hook = stuck.get_future();
        if (end) {
            ASSERT_EQ(hook.wait_for(5s), std::future_status::ready);
            // The abort is timed inside its call, a moment after the
            // canceller took its own time for it: half the grace time shows
            // the hook waited, not that it came at once.
            EXPECT_GE(hook.get() - aborted.get(), 50ms);
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(stucks.load(), 1);
        } else {
            EXPECT_EQ(hook.wait_for(500ms), std::future_status::timeout);
        }
        c.disarm();
    }
    canceller c({}, 300ms);
    std::atomic<int> stucks{0};
    c.on_stuck([&] { ++stucks; });
    std::promise<void> aborted;
    std::atomic<int> aborts{0};
    c.arm({}, [&] {
        if (++aborts == 1)
            aborted.set_value();
    });
    c.request_end();
    ASSERT_EQ(aborted.get_future().wait_for(5s), std::future_status::ready);
    // The command ends at once after its exchange was cut.
    c.disarm();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(stucks.load(), 0);
}

TEST(Canceller, WithNothingToCancelTheAbortComesAtOnceAndIsMadeAgainUntilTheDisarm)
{
    // A connect has no request to interrupt; an abort made while its socket
    // was still being opened could be lost, so it is made again.
    canceller c({}, 10s);
    std::atomic<int> aborts{0};
    std::promise<void> twice;
    c.arm({}, [&] {
        if (++aborts == 2)
            twice.set_value();
    });
    c.request();
    ASSERT_EQ(twice.get_future().wait_for(5s), std::future_status::ready);
    c.disarm();
    const int after_disarm = aborts.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(aborts.load(), after_disarm);
}

TEST(Canceller, ATimeLimitAbortsAndSaysSo)
{
    canceller c({}, 10s);
    std::promise<void> aborted;
    std::atomic<bool> once{false};
    c.arm({}, [&] {
        if (!once.exchange(true))
            aborted.set_value();
    },
          50ms);
    ASSERT_EQ(aborted.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(c.timed_out());
    c.disarm();
    // A new arming starts without the mark, and one disarmed in time
    // never aborts.
    std::atomic<bool> late{false};
    c.arm({}, [&] { late.store(true); }, 300ms);
    EXPECT_FALSE(c.timed_out());
    c.disarm();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(late.load());
    EXPECT_FALSE(c.timed_out());
}

// With a cancel armed, the time limit asks for the cancel first, as ^C
// does: a command that ends then is never aborted; one that does not is
// aborted once the grace time is over.
TEST(Canceller, ATimeLimitWithACancelArmedCancelsFirst)
{
    {
        canceller c({}, 10s);
        std::promise<void> cancelled;
        std::atomic<bool> aborted{false};
        c.arm([&] { cancelled.set_value(); }, [&] { aborted.store(true); }, 50ms);
        ASSERT_EQ(cancelled.get_future().wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(c.timed_out());
        // The command ends within the grace time.
        c.disarm();
        EXPECT_FALSE(aborted.load());
    }
    canceller c({}, 100ms);
    std::atomic<int> cancels{0};
    std::promise<void> aborted;
    std::atomic<bool> once{false};
    c.arm([&] { ++cancels; },
          [&] {
              if (!once.exchange(true))
                  aborted.set_value();
          },
          50ms);
    ASSERT_EQ(aborted.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(cancels.load(), 1);
    c.disarm();
}

TEST(Canceller, ACancelThatGetsNoAnswerIsEndedByTheAbortAndNotReported)
{
    // The cancel's own connection waits for a stopped server: the abort
    // shuts it down too, and the failure it then raises is the shell's own
    // doing, not news.
    reports seen;
    canceller c([&](const std::string& line) { seen.add(line); }, 100ms);
    std::atomic<bool> shut{false};
    std::promise<void> cancelling;
    c.arm(
        [&] {
            cancelling.set_value();
            while (!shut.load())
                std::this_thread::sleep_for(1ms);
            throw std::runtime_error("connection shut down");
        },
        [&] { shut.store(true); });
    c.request();
    ASSERT_EQ(cancelling.get_future().wait_for(5s), std::future_status::ready);
    auto disarmed = std::async(std::launch::async, [&] { c.disarm(); });
    ASSERT_EQ(disarmed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(shut.load());
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_TRUE(seen.lines.empty());
}

TEST(Canceller, NothingIsAbortedOnceTheCommandEnded)
{
    struct row {
        const char* name;
        bool end;
        bool disarm_after_cancel;
    };
    const row rows[] = {
        {"a plain request for a command that ended in time", false, true},
        {"an end request for a command that ended in time", true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        canceller c({}, 200ms);
        std::promise<void> cancelled;
        std::atomic<bool> aborted{false};
        c.arm([&] { cancelled.set_value(); }, [&] { aborted.store(true); });
        if (r.end)
            c.request_end();
        else
            c.request();
        ASSERT_EQ(cancelled.get_future().wait_for(5s), std::future_status::ready);
        if (r.disarm_after_cancel)
            c.disarm();
        std::this_thread::sleep_for(400ms);
        EXPECT_FALSE(aborted.load());
        c.disarm();
    }
}

} // namespace canceller_test
