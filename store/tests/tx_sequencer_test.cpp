// The work of durable transactions (finish_in_turn) runs in number order,
// one at a time, whichever thread gets there first, and a transaction that
// fails in front of ready ones does not leave them waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "store/tx_sequencer.h"

namespace {

using namespace trel;
using namespace std::chrono_literals;

// A sequencer with transactions 1..n numbered, registered and written.
struct written_txs {
    explicit written_txs(std::uint64_t n)
    {
        for (std::uint64_t txid = 1; txid <= n; ++txid) {
            tx_sequencer::slot slot;
            seq.open(slot, {txid, txid * 96, 0});
            EXPECT_TRUE(seq.claim(txid));
            seq.record_written(txid);
        }
    }
    void make_durable(std::uint64_t txid)
    {
        seq.wait_durable(txid, [](const tx_sequencer::reservation&) {}, [] {});
    }
    tx_sequencer seq{0};
};

// What the upkeep calls saw: the order they ran in, and whether two ran at once.
struct upkeep_log {
    std::function<void()> of(std::uint64_t txid)
    {
        return [this, txid] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::sleep_for(1ms);
            {
                std::lock_guard l(m);
                order.push_back(txid);
            }
            running.fetch_sub(1);
        };
    }
    std::vector<std::uint64_t> ran()
    {
        std::lock_guard l(m);
        return order;
    }
    std::mutex m;
    std::vector<std::uint64_t> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
};

TEST(TxSequencerTurns, UpkeepRunsInNumberOrderWhateverOrderTheOwnersComeIn)
{
    constexpr std::uint64_t n = 12;
    written_txs t(n);
    t.make_durable(n);
    upkeep_log log;
    std::vector<std::function<void()>> jobs;
    for (std::uint64_t txid = 1; txid <= n; ++txid)
        jobs.push_back(log.of(txid));
    // Owners come in from the last to the first: each returns only once its
    // own work and all before it ran.
    std::vector<std::thread> owners;
    std::vector<std::uint64_t> seen(n + 1, 0);
    for (std::uint64_t txid = n; txid >= 1; --txid)
        owners.emplace_back([&, txid] {
            const std::uint64_t snapshot = t.seq.finish_in_turn(txid, jobs[txid - 1]);
            const std::vector<std::uint64_t> ran = log.ran();
            seen[txid] = ran.size() >= txid && snapshot >= txid ? txid : 0;
        });
    for (std::thread& o : owners)
        o.join();
    std::vector<std::uint64_t> in_order;
    for (std::uint64_t txid = 1; txid <= n; ++txid) {
        in_order.push_back(txid);
        EXPECT_EQ(seen[txid], txid) << "returned before its work ran: " << txid;
    }
    EXPECT_EQ(log.ran(), in_order);
    EXPECT_FALSE(log.overlapped);
    EXPECT_EQ(t.seq.snapshot(), n);
}

TEST(TxSequencerTurns, AFailedTransactionInFrontLetsTheReadyOnesBehindItRun)
{
    written_txs t(3);
    t.make_durable(3);
    upkeep_log log;
    const std::function<void()> second = log.of(2);
    const std::function<void()> third = log.of(3);
    // 2 and 3 hand in their work while 1 is still open; 1 then fails (its
    // void record is written, it finishes without upkeep).
    auto two = std::async(std::launch::async, [&] { return t.seq.finish_in_turn(2, second); });
    auto three = std::async(std::launch::async, [&] { return t.seq.finish_in_turn(3, third); });
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(log.ran().empty());
    t.seq.finish(1);
    const bool done = two.wait_for(10s) == std::future_status::ready && three.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(done) << "the work behind a failed transaction was left waiting";
    if (!done) {
        // Release the owners so that the test ends.
        t.seq.finish(2);
        t.seq.finish(3);
    }
    EXPECT_GE(two.get(), 2u);
    EXPECT_EQ(three.get(), 3u);
    EXPECT_EQ(log.ran(), (std::vector<std::uint64_t>{2, 3}));
}

TEST(TxSequencerTurns, AnUpkeepThatThrowsStillFinishesItsTransaction)
{
    written_txs t(2);
    t.make_durable(2);
    const std::function<void()> throws = [] { throw 42; };
    upkeep_log log;
    const std::function<void()> second = log.of(2);
    EXPECT_EQ(t.seq.finish_in_turn(1, throws), 1u);
    EXPECT_EQ(t.seq.finish_in_turn(2, second), 2u);
    EXPECT_EQ(log.ran(), (std::vector<std::uint64_t>{2}));
}

} // namespace
