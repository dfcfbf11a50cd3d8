#include "shell/canceller.h"

#include <cerrno>
#include <exception>
#include <stdexcept>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <unistd.h>

#include "shell/failure_text.h"

namespace orvane_admin {

namespace {

constexpr unsigned char generation_bits = 0x7f;
constexpr unsigned char end_bit = 0x80;
// How often an abort is made again while the command has not ended.
constexpr std::chrono::milliseconds abort_again{100};

} // namespace

canceller::canceller(std::function<void(const std::string&)> report, std::chrono::milliseconds grace)
    : report_(std::move(report)), grace_(grace)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the cancel pipe");
    // Signals go to the shell's own thread, whose waits they must cut
    // short: the canceller's threads start with all of them blocked.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        server_ = std::thread([this] { serve(); });
        watcher_ = std::thread([this] { watch(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (server_.joinable()) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                stopping_ = true;
            }
            request();
            server_.join();
        }
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

canceller::~canceller()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        cancel_ = nullptr;
        abort_ = nullptr;
        deadline_.reset();
    }
    changed_.notify_all();
    request();
    server_.join();
    watcher_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void canceller::send(unsigned char flags) noexcept
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>((generation_.load() & generation_bits) | flags);
    // A full pipe already holds requests enough.
    [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
    errno = saved;
}

void canceller::request() noexcept { send(0); }

void canceller::request_end() noexcept { send(end_bit); }

void canceller::arm(std::function<void()> cancel, std::function<void()> abort,
                    std::optional<std::chrono::milliseconds> limit)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        cancel_ = std::move(cancel);
        abort_ = std::move(abort);
        deadline_.reset();
        limit_deadline_ = false;
        timed_out_.store(false);
        aborted_ = false;
        if (limit && abort_) {
            deadline_ = clock::now() + *limit;
            limit_deadline_ = true;
        }
        generation_.store(static_cast<unsigned char>(generation_.load() + 1));
    }
    changed_.notify_all();
}

void canceller::disarm()
{
    std::unique_lock<std::mutex> guard(lock_);
    const std::function<void()> abort = std::move(abort_);
    cancel_ = nullptr;
    abort_ = nullptr;
    deadline_.reset();
    changed_.notify_all();
    // A cancel under way finishes first; one that still waits for a server
    // that does not answer is ended by the abort.
    while (!changed_.wait_for(guard, grace_, [this] { return busy_ == 0; })) {
        if (abort) {
            aborted_ = true;
            guard.unlock();
            abort();
            guard.lock();
        }
    }
}

void canceller::call(std::unique_lock<std::mutex>& guard, const std::function<void()>& action)
{
    ++busy_;
    const std::function<void()> run = action;
    guard.unlock();
    try {
        run();
    } catch (const std::exception& failure) {
        std::lock_guard<std::mutex> relock(lock_);
        if (report_ && !aborted_)
            report_("The interrupt could not be sent: " + failure_text(failure) + "\n");
    }
    guard.lock();
    --busy_;
    changed_.notify_all();
}

void canceller::serve()
{
    for (;;) {
        pollfd p{pipe_[0], POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            return;
        // Requests that came together are one cancel.
        std::string taken;
        char bytes[64];
        for (ssize_t n; (n = ::read(pipe_[0], bytes, sizeof bytes)) > 0;)
            taken.append(bytes, static_cast<std::size_t>(n));
        const auto since = clock::now();
        std::unique_lock<std::mutex> guard(lock_);
        if (stopping_)
            return;
        const unsigned char now = static_cast<unsigned char>(generation_.load() & generation_bits);
        bool mine = false;
        bool end = false;
        for (const char c : taken) {
            const bool current = (static_cast<unsigned char>(c) & generation_bits) == now;
            mine = mine || current;
            end = end || (current && (static_cast<unsigned char>(c) & end_bit) != 0);
        }
        if (!mine || (!cancel_ && !abort_))
            continue;
        if (end)
            ending_ = true;
        // The command may still end on its own within the grace time: the
        // server answers the interrupt, or the answer was on its way. With
        // nothing to cancel there is nothing to wait for.
        if (abort_) {
            const auto due = cancel_ ? since + grace_ : since;
            if (!deadline_ || due < *deadline_) {
                deadline_ = due;
                limit_deadline_ = false;
            }
            changed_.notify_all();
        }
        if (cancel_)
            call(guard, cancel_);
    }
}

void canceller::watch()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        if (stopping_)
            return;
        if (!abort_ || !deadline_) {
            changed_.wait(guard);
            continue;
        }
        const auto due = *deadline_;
        if (clock::now() < due) {
            changed_.wait_until(guard, due);
            continue;
        }
        if (limit_deadline_) {
            timed_out_.store(true);
            // With a cancel armed, the limit asks the server to interrupt
            // the request first, as ^C does; the abort follows the grace
            // time after.
            if (cancel_) {
                limit_deadline_ = false;
                deadline_.reset();
                send(0);
                continue;
            }
        }
        aborted_ = true;
        // Ending, the command had the grace time after the first abort to
        // end on its own; the shell ends without it now.
        if (ending_ && stuck_) {
            if (!ending_abort_) {
                ending_abort_ = clock::now();
            } else if (clock::now() - *ending_abort_ >= grace_) {
                const std::function<void()> stuck = std::move(stuck_);
                stuck_ = nullptr;
                stuck();
            }
        }
        // Again a little later, until the disarm says the command ended.
        deadline_ = clock::now() + abort_again;
        call(guard, abort_);
    }
}

} // namespace orvane_admin
