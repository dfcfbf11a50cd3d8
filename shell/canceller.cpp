#include "shell/canceller.h"

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <unistd.h>

namespace orvane_admin {

namespace {

std::string readable_name(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

namespace {

constexpr unsigned char generation_bits = 0x7f;
constexpr unsigned char end_bit = 0x80;

} // namespace

canceller::canceller(std::function<void(const std::string&)> report, std::chrono::milliseconds grace)
    : report_(std::move(report)), grace_(grace)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the cancel pipe");
    // Signals go to the shell's own thread, whose waits they must cut
    // short: the canceller's thread starts with all of them blocked.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
    }
    disarmed_.notify_all();
    request();
    thread_.join();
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

void canceller::arm(std::function<void()> cancel, std::function<void()> abort)
{
    std::lock_guard<std::mutex> guard(lock_);
    cancel_ = std::move(cancel);
    abort_ = std::move(abort);
    generation_.store(static_cast<unsigned char>(generation_.load() + 1));
}

void canceller::disarm()
{
    // Taking the lock waits for a cancel or an abort under way.
    {
        std::lock_guard<std::mutex> guard(lock_);
        cancel_ = nullptr;
        abort_ = nullptr;
    }
    disarmed_.notify_all();
}

void canceller::call(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        if (report_)
            report_("Exception in interrupt: " + readable_name(typeid(failure)) + ": " + failure.what() + "\n");
    }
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
        const auto since = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> guard(lock_);
        if (stopping_)
            return;
        const unsigned char now = static_cast<unsigned char>(generation_.load() & generation_bits);
        bool mine = false;
        bool end = false;
        for (const char c : taken) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte & generation_bits) == now) {
                mine = true;
                end = end || (byte & end_bit) != 0;
            }
        }
        if (!cancel_ || !mine)
            continue;
        call(cancel_);
        if (!end || !abort_)
            continue;
        // The command may still end on its own: the server answers the
        // interrupt, or the answer was already on its way.
        const unsigned char armed = static_cast<unsigned char>(generation_.load());
        const bool ended = disarmed_.wait_until(guard, since + grace_, [&] {
            return stopping_ || !abort_ || generation_.load() != armed;
        });
        if (!ended)
            call(abort_);
    }
}

} // namespace orvane_admin
