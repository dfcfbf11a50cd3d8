// Queues of object ids shared by connection threads: first in, first out;
// waiting pops and peeks released by pushes and by closing; a peek that
// never waits; and many pushers and poppers at once losing and doubling
// nothing. Built for ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "catalogue/Queue.h"
#include "catalogue/SessionIx.h"

namespace {

using namespace trel;
using namespace std::chrono_literals;

// Long enough for any machine; only a lost wake-up ever reaches it.
constexpr auto no_wake_up = 20s;

std::vector<obj_id> ids(std::initializer_list<std::uint64_t> values)
{
    std::vector<obj_id> out;
    for (std::uint64_t v : values)
        out.emplace_back(v);
    return out;
}

// Closes the queue when a test ends early, so that no waiter is left
// blocked while its future is destroyed. Declared after the futures.
struct closer {
    Queue& q;
    ~closer() { q.close(); }
};

// Starts n calls of f on threads of their own, waits until each has begun,
// and gives them a moment to block inside the queue.
template <class F>
std::vector<std::future<obj_id>> start_waiters(int n, F f)
{
    std::atomic<int> started{0};
    std::vector<std::future<obj_id>> out;
    for (int i = 0; i < n; ++i)
        out.push_back(std::async(std::launch::async, [&started, f] {
            ++started;
            return f();
        }));
    while (started.load() < n)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
    return out;
}

TEST(queue, pops_in_the_order_of_pushing)
{
    Queue q(queue_id("jobs"));
    q.push(ids({1, 2, 3}));
    q.push(obj_id(4));
    q.push(std::vector<obj_id>{});
    q.push(ids({5}));
    for (std::uint64_t expected : {1, 2, 3, 4, 5})
        EXPECT_EQ(q.wait_and_pop(), obj_id(expected));
    EXPECT_EQ(q.peek(), obj_id::null());
    EXPECT_EQ(q.id().text(), "jobs");
}

TEST(queue, peek_never_waits_and_leaves_the_id)
{
    Queue q;
    EXPECT_EQ(q.peek(), obj_id::null());
    q.push(ids({7, 8}));
    EXPECT_EQ(q.peek(), obj_id(7));
    EXPECT_EQ(q.peek(), obj_id(7));
    EXPECT_EQ(q.wait_and_peek(), obj_id(7));
    EXPECT_EQ(q.wait_and_pop(), obj_id(7));
    EXPECT_EQ(q.peek(), obj_id(8));
}

TEST(queue, one_push_of_two_ids_releases_two_waiting_poppers)
{
    Queue q;
    auto poppers = start_waiters(2, [&q] { return q.wait_and_pop(); });
    closer c{q};
    q.push(ids({11, 12}));
    std::set<obj_id> got;
    for (auto& f : poppers) {
        ASSERT_EQ(f.wait_for(no_wake_up), std::future_status::ready) << "a popper was not woken";
        got.insert(f.get());
    }
    EXPECT_EQ(got, (std::set<obj_id>{obj_id(11), obj_id(12)}));
    EXPECT_EQ(q.peek(), obj_id::null());
}

TEST(queue, a_waiting_peeker_sees_a_push_and_leaves_the_id_for_a_popper)
{
    Queue q;
    auto peekers = start_waiters(2, [&q] { return q.wait_and_peek(); });
    closer c{q};
    q.push(obj_id(21));
    for (auto& f : peekers) {
        ASSERT_EQ(f.wait_for(no_wake_up), std::future_status::ready) << "a peeker was not woken";
        EXPECT_EQ(f.get(), obj_id(21));
    }
    EXPECT_EQ(q.wait_and_pop(), obj_id(21));
}

TEST(queue, close_wakes_every_waiter_and_stays_closed)
{
    Queue q;
    q.push(ids({1}));
    EXPECT_EQ(q.wait_and_pop(), obj_id(1));
    auto poppers = start_waiters(2, [&q] { return q.wait_and_pop(); });
    auto peekers = start_waiters(2, [&q] { return q.wait_and_peek(); });
    closer c{q};
    q.close();
    for (auto* group : {&poppers, &peekers})
        for (auto& f : *group) {
            ASSERT_EQ(f.wait_for(no_wake_up), std::future_status::ready) << "a waiter was not woken";
            EXPECT_EQ(f.get(), obj_id::null());
        }
    // Everything after the close answers at once, pushes included.
    q.push(ids({2, 3}));
    EXPECT_EQ(q.wait_and_pop(), obj_id::null());
    EXPECT_EQ(q.wait_and_peek(), obj_id::null());
    EXPECT_EQ(q.peek(), obj_id::null());
    EXPECT_TRUE(q.closed());
    EXPECT_FALSE(q.good());
    EXPECT_EQ(q.status(), Queue::QueueStatus(true, false));
    EXPECT_FALSE(q.status().good());
}

TEST(queue, close_drops_queued_ids_and_clear_leaves_the_queue_open)
{
    Queue closed;
    closed.push(ids({1, 2}));
    closed.close();
    EXPECT_EQ(closed.peek(), obj_id::null());

    Queue cleared;
    cleared.push(ids({1, 2}));
    cleared.clear();
    EXPECT_EQ(cleared.peek(), obj_id::null());
    EXPECT_TRUE(cleared.good());
    EXPECT_EQ(cleared.status(), Queue::QueueStatus::status_good);
    cleared.push(obj_id(3));
    EXPECT_EQ(cleared.wait_and_pop(), obj_id(3));
}

TEST(queue, status_values)
{
    EXPECT_TRUE(Queue::QueueStatus::status_good.good());
    EXPECT_FALSE(Queue::QueueStatus::status_failed.good());
    EXPECT_TRUE(Queue::QueueStatus::status_failed.failed());
    EXPECT_FALSE(Queue::QueueStatus::status_failed.closed());
    Queue::QueueStatus s;
    EXPECT_TRUE(s.good());
    s.closed(true);
    EXPECT_FALSE(s.good());
    EXPECT_FALSE(s.failed());
    // A failed status does not make a queue bad: only closing does.
    Queue q;
    EXPECT_TRUE(q.good());
}

TEST(session_index, none_is_above_every_index)
{
    EXPECT_EQ(SessionIx(), SessionIx(0));
    EXPECT_EQ(static_cast<unsigned long>(SessionIx::none), 18446744073709551615UL);
    for (std::uint64_t ix : {0UL, 1UL, 63UL, 18446744073709551614UL}) {
        EXPECT_LT(SessionIx(ix), SessionIx::none);
        EXPECT_GT(SessionIx::none, SessionIx(ix));
        EXPECT_FALSE(SessionIx(ix) == SessionIx::none);
        EXPECT_EQ(static_cast<unsigned long>(SessionIx(ix)), ix);
    }
    EXPECT_LT(SessionIx(2), SessionIx(3));
    EXPECT_TRUE(SessionIx(5) == 5UL);
    EXPECT_TRUE(SessionIx::none > 0UL);
}

// Eight threads push, eight pop and two peek, all on one queue. Every id
// comes out exactly once, and the ids of one pusher reach each popper in the
// order they were pushed.
TEST(queue, many_pushers_and_poppers_lose_and_double_nothing)
{
    constexpr int pushers = 8;
    constexpr int poppers = 8;
    constexpr std::uint64_t per_pusher = 3000;
    constexpr std::uint64_t total = pushers * per_pusher;
    Queue q(queue_id("stress"));
    std::atomic<std::uint64_t> popped{0};
    std::atomic<bool> bad_peek{false};

    std::vector<std::vector<obj_id>> taken(poppers);
    std::vector<std::thread> threads;
    for (int p = 0; p < poppers; ++p)
        threads.emplace_back([&, p] {
            for (;;) {
                const obj_id id = q.wait_and_pop();
                if (id == obj_id::null())
                    return;
                taken[p].push_back(id);
                // The last id closes the queue, which releases the others.
                if (popped.fetch_add(1) + 1 == total)
                    q.close();
            }
        });
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            for (int i = 0;; ++i) {
                const obj_id id = (i % 2) ? q.peek() : q.wait_and_peek();
                if (id == obj_id::null() && q.closed())
                    return;
                if (id != obj_id::null() && ((id.value() >> 32) == 0 || (id.value() >> 32) > pushers))
                    bad_peek = true;
                std::this_thread::yield();
            }
        });
    for (int p = 0; p < pushers; ++p)
        threads.emplace_back([&, p] {
            const std::uint64_t base = std::uint64_t(p + 1) << 32;
            for (std::uint64_t i = 0; i < per_pusher;) {
                if (i % 4 == 0 && i + 3 <= per_pusher) {
                    q.push(std::vector<obj_id>{obj_id(base + i), obj_id(base + i + 1), obj_id(base + i + 2)});
                    i += 3;
                } else {
                    q.push(obj_id(base + i));
                    ++i;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();

    EXPECT_FALSE(bad_peek);
    std::map<obj_id, int> seen;
    for (const auto& list : taken) {
        std::map<std::uint64_t, std::uint64_t> last; // pusher -> last sequence number
        for (const obj_id& id : list) {
            ++seen[id];
            const std::uint64_t pusher = id.value() >> 32, seq = id.value() & 0xffffffff;
            if (auto it = last.find(pusher); it != last.end()) {
                EXPECT_LT(it->second, seq) << "out of order from pusher " << pusher;
            }
            last[pusher] = seq;
        }
    }
    EXPECT_EQ(seen.size(), total);
    for (const auto& [id, n] : seen)
        if (n != 1)
            ADD_FAILURE() << "id " << id << " popped " << n << " times";
}

} // namespace
