#pragma once
// Cancels the server request of a running command when ^C is pressed. The
// shell's one thread is then blocked inside the client library, and a
// signal handler may do nothing but set flags and write to a pipe; so a
// thread of its own waits on that pipe and, while a command runs, calls
// what the run loop armed it with (asking the server, over a second
// connection, to interrupt the session's request). A request that comes
// while nothing is armed is dropped.
//
// When the shell is ending (SIGTERM, SIGQUIT) the command must not keep it
// waiting for a server that does not answer: after the cancel, a command
// still running when the grace time is over has its exchange aborted (the
// connection is closed under it, so that the waiting call returns).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvane_admin {

class canceller {
public:
    // `report` gets a line for a cancel that failed; it runs on the
    // canceller's thread. `grace` is how long an ending command may still
    // wait for its answer after the cancel.
    explicit canceller(std::function<void(const std::string&)> report,
                       std::chrono::milliseconds grace = std::chrono::seconds(1));
    // Ends the thread; a cancel under way finishes first.
    ~canceller();
    canceller(const canceller&) = delete;
    canceller& operator=(const canceller&) = delete;

    // Asks for the cancel of what is armed now; async-signal-safe, never
    // blocks. A request that the thread takes only after a later arm
    // cancels nothing.
    void request() noexcept;
    // request(), and then, unless disarmed within the grace time, the abort.
    // Async-signal-safe.
    void request_end() noexcept;

    // From now on a request calls `cancel` on the canceller's thread, and an
    // end request also `abort` once the grace time is over.
    void arm(std::function<void()> cancel, std::function<void()> abort = {});
    // When it returns, no cancel or abort runs and none will until the next
    // arm.
    void disarm();

private:
    void serve();
    void send(unsigned char flags) noexcept;
    // Runs a cancel or abort, reporting its failure.
    void call(const std::function<void()>& action);

    std::function<void(const std::string&)> report_;
    std::chrono::milliseconds grace_;
    int pipe_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable disarmed_;
    std::function<void()> cancel_;
    std::function<void()> abort_;
    // Each arm is a new generation; a request carries the one it was made
    // in (the low seven bits of its byte; the high bit marks an end).
    std::atomic<unsigned char> generation_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace orvane_admin
