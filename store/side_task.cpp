/*
 * Hands one job at a time to a lasting thread through _job and _done, both guarded by _m.
 */
#include "store/side_task.h"

namespace trel {

side_task::~side_task()
{
    {
        std::lock_guard l(_m);
        _stop = true;
    }
    _cv.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void side_task::run_beside(const std::function<void()>& beside, const std::function<void()>& here)
{
    // Held for the whole call, so a second caller cannot overwrite the job or its result.
    std::lock_guard use(_use);
    {
        std::lock_guard l(_m);
        if (!_thread.joinable())
            _thread = std::thread([this] { loop(); });
        _job = &beside;
        _done = false;
        _failure = nullptr;
    }
    _cv.notify_all();
    std::exception_ptr mine;
    try {
        here();
    } catch (...) {
        // Kept until the side thread is done, because _job points at the caller's function, which
        // must outlive its run.
        mine = std::current_exception();
    }
    std::unique_lock l(_m);
    _cv.wait(l, [this] { return _done; });
    if (_failure)
        std::rethrow_exception(_failure);
    if (mine)
        std::rethrow_exception(mine);
}

void side_task::loop()
{
    std::unique_lock l(_m);
    for (;;) {
        _cv.wait(l, [this] { return _stop || _job != nullptr; });
        // Reached without a job only when stopping, so a job already handed over still runs first.
        if (_job == nullptr)
            return;
        const std::function<void()>* job = _job;
        _job = nullptr;
        // Unlocked while the job runs, so the caller can take _m and wait.
        l.unlock();
        std::exception_ptr failure;
        try {
            (*job)();
        } catch (...) {
            failure = std::current_exception();
        }
        l.lock();
        _failure = failure;
        _done = true;
        _cv.notify_all();
    }
}

} // namespace trel
