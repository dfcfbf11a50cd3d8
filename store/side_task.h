#pragma once
// A thread of its own that runs one task beside the caller: two forces of
// two files run at the same time, so a commit waits for the slower of them,
// not for both in a row. One caller at a time; the thread is started on
// first use and stopped by the destructor.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace trel {

class side_task {
public:
    side_task() = default;
    ~side_task();
    side_task(const side_task&) = delete;
    side_task& operator=(const side_task&) = delete;

    // Runs beside on the side thread and here on the calling thread, and
    // returns when both have ended. A failure of either is rethrown (that
    // of beside first) once both have ended.
    void run_beside(const std::function<void()>& beside, const std::function<void()>& here);

private:
    void loop();

    std::mutex _use;
    std::mutex _m;
    std::condition_variable _cv;
    const std::function<void()>* _job = nullptr;
    bool _done = false;
    bool _stop = false;
    std::exception_ptr _failure;
    std::thread _thread;
};

} // namespace trel
