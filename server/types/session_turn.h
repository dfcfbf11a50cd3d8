#pragma once
// The right to run a request in a session: one holder at a time, and a
// bounded wait to become it. Made of a mutex and a condition variable rather
// than a timed mutex, whose timed wait thread checkers cannot follow.
// Usable with std::unique_lock.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace trel {

class session_turn {
public:
    void lock()
    {
        std::unique_lock l(_mutex);
        _free.wait(l, [this] { return !_held; });
        _held = true;
    }
    bool try_lock()
    {
        std::lock_guard l(_mutex);
        if (_held)
            return false;
        _held = true;
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait)
    {
        std::unique_lock l(_mutex);
        if (!_free.wait_for(l, wait, [this] { return !_held; }))
            return false;
        _held = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard l(_mutex);
            _held = false;
        }
        _free.notify_one();
    }

private:
    std::mutex _mutex;
    std::condition_variable _free;
    bool _held = false;
};

} // namespace trel
