#pragma once
// Ends the server waits of a running command when ^C, SIGTERM or SIGQUIT
// comes. The shell's one thread is then blocked inside the client library,
// and a signal handler may do nothing but set flags and write to a pipe; so
// a thread of its own waits on that pipe and, while a command runs, calls
// what the run loop armed it with (asking the server, over a second
// connection, to interrupt the session's request). A request that comes
// while nothing is armed is dropped.
//
// A server that does not answer (stopped, or not a server at all) must not
// keep the shell waiting: a second thread watches the time, and a command
// still running when the grace time after a request is over has its
// exchange aborted (the connection is shut down under it, and so is a
// cancel still waiting on its own connection). The abort is repeated until
// the command ends, so that one made while a connection was being opened
// is not lost. An arming may also carry a time limit of its own (a connect
// that gets no answer, a completion that asks the server while a line is
// edited): past it the armed cancel is asked for as on ^C, and the abort
// follows the grace time after; without a cancel the abort is made at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane_admin {

class canceller {
public:
    // `report` gets a line for a cancel that failed; it runs on the
    // canceller's thread. `grace` is how long a command may still wait for
    // its answer after a request.
    explicit canceller(std::function<void(const std::string&)> report,
                       std::chrono::milliseconds grace = std::chrono::seconds(1));
    // Ends the threads; a cancel under way finishes first.
    ~canceller();
    canceller(const canceller&) = delete;
    canceller& operator=(const canceller&) = delete;

    // Asks for the cancel of what is armed now, and the abort once the
    // grace time is over (at once when no cancel is armed); async-signal-
    // safe, never blocks. A request that the thread takes only after a
    // later arm does nothing.
    void request() noexcept;
    // The same, for a shell that is ending. Async-signal-safe.
    void request_end() noexcept;

    // From now on a request calls `cancel` on the canceller's thread, and
    // `abort` once the grace time is over; with a `limit`, the same happens
    // when that much time has passed without a disarm (`abort` at once when
    // there is no `cancel`).
    void arm(std::function<void()> cancel, std::function<void()> abort = {},
             std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // When it returns, no cancel or abort runs and none will until the next
    // arm. A cancel still waiting after the grace time is ended with the
    // abort.
    void disarm();
    // Whether the last arming's time limit passed (and aborted).
    bool timed_out() const { return timed_out_.load(); }
    // Called on the canceller's thread when the shell is ending and the
    // running command has not ended the grace time after its exchange was
    // aborted: local work (building or taking apart a large request) does
    // not hold the end up longer. It is not expected to return.
    void on_stuck(std::function<void()> stuck) { stuck_ = std::move(stuck); }

private:
    using clock = std::chrono::steady_clock;

    void serve();
    void watch();
    void send(unsigned char flags) noexcept;
    // Runs a cancel or abort outside the lock, reporting its failure.
    void call(std::unique_lock<std::mutex>& guard, const std::function<void()>& action);

    std::function<void(const std::string&)> report_;
    std::chrono::milliseconds grace_;
    int pipe_[2] = {-1, -1};
    std::mutex lock_;
    // Signalled on every change of what is armed, a deadline or a call's end.
    std::condition_variable changed_;
    std::function<void()> cancel_;
    std::function<void()> abort_;
    // When the watcher aborts, while armed; none while no abort is due.
    std::optional<clock::time_point> deadline_;
    bool limit_deadline_ = false;
    // Cancels and aborts running now (outside the lock).
    int busy_ = 0;
    std::atomic<bool> timed_out_{false};
    // An abort was made in this arming: a cancel that fails now failed
    // because of it, and is not reported.
    bool aborted_ = false;
    // Each arm is a new generation; a request carries the one it was made
    // in (the low seven bits of its byte; the high bit marks an end).
    std::atomic<unsigned char> generation_{0};
    bool stopping_ = false;
    // The shell is ending (a request with the end bit came while armed),
    // and when the first abort of its command was made.
    bool ending_ = false;
    std::optional<clock::time_point> ending_abort_;
    std::function<void()> stuck_;
    std::thread server_;
    std::thread watcher_;
};

} // namespace orvane_admin
