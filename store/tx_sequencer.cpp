#include "store/tx_sequencer.h"

#include <algorithm>

namespace trel {

tx_sequencer::slot::slot()
{
    std::map<std::uint64_t, state> m;
    m.emplace(0, state{});
    _node = m.extract(m.begin());
}

tx_sequencer::tx_sequencer(std::uint64_t last) : _written(last), _durable(last), _snapshot(last) {}

void tx_sequencer::open(slot& s, const reservation& r) noexcept
{
    s._node.key() = r.txid;
    s._node.mapped().res = r;
    s._node.mapped().opened = clock::now();
    std::lock_guard l(_m);
    _open.insert(std::move(s._node));
}

bool tx_sequencer::claim(std::uint64_t txid)
{
    std::lock_guard l(_m);
    auto it = _open.find(txid);
    if (it == _open.end() || it->second.at != state::running)
        return false;
    it->second.at = state::claimed;
    return true;
}

void tx_sequencer::record_written(std::uint64_t txid)
{
    std::lock_guard l(_m);
    auto it = _open.find(txid);
    if (it != _open.end())
        it->second.at = state::written;
    advance_locked();
}

// Moves the written and snapshot marks over the contiguous prefix, drops
// what the snapshot mark has passed, and wakes only those whose wait a moved
// mark may end.
void tx_sequencer::advance_locked()
{
    const std::uint64_t written = _written;
    const std::uint64_t snapshot = _snapshot;
    for (auto it = _open.find(_written + 1); it != _open.end() && it->first == _written + 1; ++it) {
        if (it->second.at != state::written && it->second.at != state::voided)
            break;
        ++_written;
    }
    while (!_open.empty() && _open.begin()->first == _snapshot + 1 && _open.begin()->second.finished) {
        ++_snapshot;
        _open.erase(_open.begin());
    }
    if (_written != written) {
        wake_locked(_waiters, written, _written);
        // The first one behind the mark now waits for another blocker
        // (which it makes void when that one stalls).
        const auto behind = _waiters.upper_bound(_written);
        if (behind != _waiters.end())
            behind->second->notify_one();
    }
    if (_snapshot != snapshot) {
        wake_locked(_waiters, snapshot, _snapshot);
        wake_locked(_finish_waiters, snapshot, _snapshot);
        wake_ready_locked();
    }
}

void tx_sequencer::wake_locked(const waiter_map& waiters, std::uint64_t from, std::uint64_t to)
{
    for (auto it = waiters.upper_bound(from); it != waiters.end() && it->first <= to; ++it)
        it->second->notify_one();
}

void tx_sequencer::wake_forcer_locked()
{
    // Every waiter in (durable, written] waits for a force; the first one
    // forces for all of them. Later ones are woken when the written mark
    // reaches them.
    const auto it = _waiters.upper_bound(_durable);
    if (it != _waiters.end() && it->first <= _written)
        it->second->notify_one();
}

std::map<std::uint64_t, tx_state>::iterator tx_sequencer::ready_locked()
{
    // Finished transactions at the front are gone (advance_locked).
    const auto it = _open.begin();
    if (it != _open.end() && it->first == _snapshot + 1 && it->first <= _durable && !it->second.finished &&
        it->second.upkeep != nullptr)
        return it;
    return _open.end();
}

void tx_sequencer::wake_ready_locked()
{
    // The owner of the next ready transaction waits in complete.
    if (_upkeeping)
        return;
    const auto ready = ready_locked();
    if (ready != _open.end())
        wake_locked(_waiters, ready->first - 1, ready->first);
}

void tx_sequencer::run_turns_locked(std::unique_lock<std::mutex>& l, std::uint64_t last)
{
    _upkeeping = true;
    for (auto it = ready_locked(); it != _open.end() && it->first <= last; it = ready_locked()) {
        const std::function<void()>* upkeep = it->second.upkeep;
        it->second.upkeep = nullptr;
        l.unlock();
        try {
            (*upkeep)();
        } catch (...) {
            // Committed all the same; the rest must not wait for ever.
        }
        l.lock();
        // Still there: only finished transactions are taken out.
        it->second.finished = true;
        advance_locked();
    }
    _upkeeping = false;
    // Ready ones past `last` (made durable while this thread ran) go to
    // their own threads.
    wake_ready_locked();
}

std::uint64_t tx_sequencer::complete(std::uint64_t txid, const void_writer& write_void, const forcer& force,
                                     const std::function<void()>& upkeep)
{
    std::unique_lock l(_m);
    const auto me = _open.find(txid);
    if (me == _open.end() || me->second.finished)
        return _snapshot;
    // Handed in before the force, so that the thread that ends the force
    // finishes the group without waking each owner first. Only a durable
    // transaction's upkeep is ever run.
    me->second.upkeep = &upkeep;
    std::condition_variable mine;
    const auto waiting = _waiters.emplace(txid, &mine);
    try {
        while (_snapshot < txid) {
            if (_durable >= txid) {
                // Up to what is durable now: a thread does not run on for
                // ever while its own client waits.
                if (!_upkeeping && ready_locked() != _open.end())
                    run_turns_locked(l, std::max(txid, _durable));
                else
                    mine.wait(l);
                continue;
            }
            if (_written < txid) {
                auto it = _open.find(_written + 1);
                if (it == _open.end()) {
                    // Numbered but not registered yet: that takes no time.
                    mine.wait_for(l, std::chrono::milliseconds(1));
                    continue;
                }
                state& blocker = it->second;
                const clock::time_point deadline = blocker.opened + _stall_timeout;
                if (blocker.at == state::running && clock::now() >= deadline) {
                    blocker.at = state::voiding;
                    const reservation res = blocker.res;
                    l.unlock();
                    try {
                        write_void(res);
                    } catch (...) {
                        // The space stays unwritten; loading will end the log there.
                    }
                    l.lock();
                    auto again = _open.find(res.txid);
                    again->second.at = state::voided;
                    again->second.finished = true;
                    ++_voided;
                    advance_locked();
                } else if (blocker.at == state::running) {
                    mine.wait_until(l, deadline);
                } else {
                    mine.wait(l);
                }
                continue;
            }
            if (_forcing) {
                mine.wait(l);
                continue;
            }
            _forcing = true;
            const std::uint64_t target = _written;
            l.unlock();
            try {
                force();
            } catch (...) {
                l.lock();
                _forcing = false;
                // Another waiter tries a force of its own.
                wake_forcer_locked();
                throw;
            }
            l.lock();
            _forcing = false;
            _durable = std::max(_durable, target);
            // Of those the force did not cover, one forces next. Those it
            // covered sleep on until their upkeep ran: this thread runs it
            // next, or, while another runs upkeep, the owner of the first
            // of them once that one stops.
            wake_forcer_locked();
        }
    } catch (...) {
        // Not durable, so its upkeep was never taken.
        me->second.upkeep = nullptr;
        _waiters.erase(waiting);
        throw;
    }
    _waiters.erase(waiting);
    return _snapshot;
}

std::uint64_t tx_sequencer::finish(std::uint64_t txid)
{
    std::lock_guard l(_m);
    auto it = _open.find(txid);
    if (it != _open.end())
        it->second.finished = true;
    advance_locked();
    return _snapshot;
}

std::uint64_t tx_sequencer::wait_finished(std::uint64_t txid)
{
    std::unique_lock l(_m);
    if (_snapshot >= txid)
        return _snapshot;
    std::condition_variable mine;
    const auto waiting = _finish_waiters.emplace(txid, &mine);
    mine.wait(l, [&] { return _snapshot >= txid; });
    _finish_waiters.erase(waiting);
    return _snapshot;
}

std::uint64_t tx_sequencer::snapshot() const
{
    std::lock_guard l(_m);
    return _snapshot;
}

std::uint64_t tx_sequencer::written() const
{
    std::lock_guard l(_m);
    return _written;
}

std::uint64_t tx_sequencer::durable() const
{
    std::lock_guard l(_m);
    return _durable;
}

void tx_sequencer::stall_timeout(clock::duration d)
{
    std::lock_guard l(_m);
    _stall_timeout = d;
}

tx_sequencer::clock::duration tx_sequencer::stall_timeout() const
{
    std::lock_guard l(_m);
    return _stall_timeout;
}

std::uint64_t tx_sequencer::voided() const
{
    std::lock_guard l(_m);
    return _voided;
}

} // namespace trel
