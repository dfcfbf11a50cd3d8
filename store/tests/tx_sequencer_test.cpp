// The work of durable transactions (complete) runs in number order, one at
// a time, whichever thread gets there first; a transaction that fails in
// front of ready ones does not leave them waiting, and one whose force
// failed never has its work run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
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
    std::uint64_t complete(std::uint64_t txid, const std::function<void()>& upkeep,
                           const tx_sequencer::forcer& force = [] {})
    {
        return seq.complete(txid, [](const tx_sequencer::reservation&) {}, force, upkeep);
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
            const std::uint64_t snapshot = t.complete(txid, jobs[txid - 1]);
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
    upkeep_log log;
    const std::function<void()> second = log.of(2);
    const std::function<void()> third = log.of(3);
    // 2 and 3 hand in their work while 1 is still open; 1 then fails (its
    // void record is written, it finishes without upkeep).
    auto two = std::async(std::launch::async, [&] { return t.complete(2, second); });
    auto three = std::async(std::launch::async, [&] { return t.complete(3, third); });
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
    const std::function<void()> throws = [] { throw 42; };
    upkeep_log log;
    const std::function<void()> second = log.of(2);
    EXPECT_EQ(t.complete(1, throws), 1u);
    EXPECT_EQ(t.complete(2, second), 2u);
    EXPECT_EQ(log.ran(), (std::vector<std::uint64_t>{2}));
}

TEST(TxSequencerTurns, AFailedForceThrowsAndItsTransactionsWorkNeverRuns)
{
    written_txs t(2);
    upkeep_log log;
    const std::function<void()> first = log.of(1);
    const std::function<void()> second = log.of(2);
    EXPECT_THROW(t.complete(1, first, [] { throw std::runtime_error("force failed"); }), std::runtime_error);
    EXPECT_EQ(t.seq.durable(), 0u);
    EXPECT_EQ(t.seq.snapshot(), 0u);
    // A later force covers 1's record too, but its owner makes it void
    // and finishes it: its work is never run.
    auto two = std::async(std::launch::async, [&] { return t.complete(2, second); });
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         t.seq.durable() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(t.seq.durable(), 2u);
    // 2 waits for 1, which its owner has not finished yet.
    EXPECT_EQ(two.wait_for(20ms), std::future_status::timeout);
    t.seq.finish(1);
    EXPECT_EQ(two.get(), 2u);
    EXPECT_EQ(log.ran(), (std::vector<std::uint64_t>{2}));
}

} // namespace
