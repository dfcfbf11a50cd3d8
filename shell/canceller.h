#pragma once
// Cancels the server request of a running command when ^C is pressed. The
// shell's one thread is then blocked inside the client library, and a
// signal handler may do nothing but set flags and write to a pipe; so a
// thread of its own waits on that pipe and, while a command runs, calls
// what the run loop armed it with (asking the server, over a second
// connection, to interrupt the session's request). A request that comes
// while nothing is armed is dropped.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvane_admin {

class canceller {
public:
    // `report` gets a line for a cancel that failed; it runs on the
    // canceller's thread.
    explicit canceller(std::function<void(const std::string&)> report);
    // Ends the thread; a cancel under way finishes first.
    ~canceller();
    canceller(const canceller&) = delete;
    canceller& operator=(const canceller&) = delete;

    // Asks for the cancel of what is armed now; async-signal-safe, never
    // blocks. A request that the thread takes only after a later arm
    // cancels nothing.
    void request() noexcept;

    // From now on a request calls `cancel` on the canceller's thread.
    void arm(std::function<void()> cancel);
    // When it returns, no cancel runs and none will until the next arm.
    void disarm();

private:
    void serve();

    std::function<void(const std::string&)> report_;
    int pipe_[2] = {-1, -1};
    std::mutex lock_;
    std::function<void()> cancel_;
    // Each arm is a new generation; a request carries the one it was made in.
    std::atomic<unsigned char> generation_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace orvane_admin
