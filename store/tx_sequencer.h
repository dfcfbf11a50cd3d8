#pragma once
// The order in which write transactions become durable and visible.
//
// Numbers are handed out in turn; each transaction then runs on its own
// thread and finishes in any order. This keeps, per open number, whether its
// record is written yet and whether it is finished, and from that three
// marks, each the end of a contiguous prefix of numbers:
//   written  - every transaction up to it has its record (or a void record)
//              in "index.indx";
//   durable  - both files were forced after those records (and the data
//              they name) were written;
//   snapshot - every transaction up to it is finished: committed with its
//              indices and observers done, or failed and void.
// A commit is reported done only once durable covers it, so a record that
// loading would cut off (a torn or missing one) can only follow
// acknowledged ones. Readers take the snapshot mark, so they never see a
// version whose transaction has not written its record or is still to be
// unrolled.
//
// A transaction that holds up the written mark for longer than the stall
// timeout, before it claimed its right to write its record, is made void by
// the thread waiting behind it: that thread writes the void record into the
// reserved space, and the stalled transaction, when it resumes, finds it
// can no longer claim and fails.
//
// Forcing is batched: one force of a file serves every transaction whose
// writes were done when it started.
//
// The work a transaction has once durable (index upkeep, observers) runs in
// number order, one transaction at a time, on whichever of the waiting
// threads finds it next in turn: the owner hands it in before the force, and
// the thread whose force made a group durable finishes the whole group in a
// row. Its owners sleep until then and are woken once each, not handed the
// turn from thread to thread, each waking the next.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace trel {

// The index space of one transaction: room for `count` object items.
struct tx_reservation {
    std::uint64_t txid = 0;
    std::uint64_t index_pos = 0;
    std::uint64_t count = 0;
};

// Where one open transaction stands.
struct tx_state {
    enum phase { running, claimed, written, voiding, voided };
    tx_reservation res;
    phase at = running;
    bool finished = false;
    // Its work once durable, handed in by its owner, who waits until it ran.
    const std::function<void()>* upkeep = nullptr;
    std::chrono::steady_clock::time_point opened;
};

class tx_sequencer {
public:
    using clock = std::chrono::steady_clock;

    using reservation = tx_reservation;
    using void_writer = std::function<void(const reservation&)>;
    using forcer = std::function<void()>;

    // Every transaction up to last is finished.
    explicit tx_sequencer(std::uint64_t last);

    using state = tx_state;

    // Space for one registration, made before the number is taken so that
    // registering in turn cannot fail.
    class slot {
    public:
        slot();

    private:
        friend class tx_sequencer;
        std::map<std::uint64_t, state>::node_type _node;
    };

    // Registers the transaction that has just taken its number and space.
    void open(slot& s, const reservation& r) noexcept;
    // The owner claims the right to write its record: false when the
    // transaction was made void because it stalled.
    bool claim(std::uint64_t txid);
    // The owner's record (or void record) is written.
    void record_written(std::uint64_t txid);
    // The owner's part once its record is written: waits until the files
    // are forced over every record up to txid, then runs upkeep once every
    // transaction before txid is finished, finishes txid and answers the
    // snapshot mark. Stalled transactions in the way are made void through
    // write_void; force forces both files (one call serves all waiting
    // transactions). upkeep must not throw; it runs one at a time, in
    // number order, on this thread or on another waiting one. When this
    // thread's force fails, that failure is thrown, upkeep is not run and
    // txid is not finished: the owner makes it void.
    std::uint64_t complete(std::uint64_t txid, const void_writer& write_void, const forcer& force,
                           const std::function<void()>& upkeep);
    // The transaction is finished; answers the snapshot mark afterwards.
    std::uint64_t finish(std::uint64_t txid);
    // Waits until every transaction up to txid is finished, so that a
    // commit reported done is seen by every snapshot taken after it (its
    // writer's next transaction included). Called once txid is durable:
    // the transactions before it have all written their records, so none
    // of them waits on a client any more.
    std::uint64_t wait_finished(std::uint64_t txid);

    std::uint64_t snapshot() const;
    std::uint64_t written() const;
    std::uint64_t durable() const;

    void stall_timeout(clock::duration d);
    clock::duration stall_timeout() const;

    // Stalled transactions made void so far.
    std::uint64_t voided() const;

private:
    void advance_locked();
    // The next transaction in turn, when it is durable and its upkeep is
    // handed in.
    std::map<std::uint64_t, state>::iterator ready_locked();
    using waiter_map = std::multimap<std::uint64_t, std::condition_variable*>;
    // Wakes the waiters for transactions in (from, to].
    static void wake_locked(const waiter_map& waiters, std::uint64_t from, std::uint64_t to);
    // Wakes one waiter whose record is written and not forced yet.
    void wake_forcer_locked();
    // Runs the upkeep of ready transactions in turn, as far as `last`.
    void run_turns_locked(std::unique_lock<std::mutex>& l, std::uint64_t last);
    // Wakes the owner of the ready transaction next in turn when no thread
    // runs upkeep.
    void wake_ready_locked();

    mutable std::mutex _m;
    // Each owner waiting in complete by its transaction, woken only when a
    // mark moves over it, a force is to be made for it, or its upkeep is
    // next in turn: waking every waiter at every change costs more than the
    // forces with many writers. And each thread in wait_finished by the
    // transaction it waits for.
    waiter_map _waiters;
    waiter_map _finish_waiters;
    std::map<std::uint64_t, state> _open;
    std::uint64_t _written;
    std::uint64_t _durable;
    std::uint64_t _snapshot;
    bool _forcing = false;
    // A thread runs the upkeep of ready transactions.
    bool _upkeeping = false;
    clock::duration _stall_timeout = std::chrono::seconds(10);
    std::uint64_t _voided = 0;
};

} // namespace trel
