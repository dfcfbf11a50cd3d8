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

canceller::canceller(std::function<void(const std::string&)> report) : report_(std::move(report))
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
    }
    request();
    thread_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void canceller::request() noexcept
{
    const int saved = errno;
    const unsigned char byte = generation_.load();
    // A full pipe already holds requests enough.
    [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
    errno = saved;
}

void canceller::arm(std::function<void()> cancel)
{
    std::lock_guard<std::mutex> guard(lock_);
    cancel_ = std::move(cancel);
    generation_.store(static_cast<unsigned char>(generation_.load() + 1));
}

void canceller::disarm()
{
    // Taking the lock waits for a cancel under way.
    std::lock_guard<std::mutex> guard(lock_);
    cancel_ = nullptr;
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
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        const char now = static_cast<char>(generation_.load());
        if (!cancel_ || taken.find(now) == std::string::npos)
            continue;
        try {
            cancel_();
        } catch (const std::exception& failure) {
            if (report_)
                report_("Exception in interrupt: " + readable_name(typeid(failure)) + ": " + failure.what() + "\n");
        }
    }
}

} // namespace orvane_admin
