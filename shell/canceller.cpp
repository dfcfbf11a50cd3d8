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
    request(pipe_[1]);
    thread_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void canceller::request(int fd)
{
    const int saved = errno;
    const char byte = 'c';
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    errno = saved;
}

void canceller::arm(std::function<void()> cancel)
{
    std::lock_guard<std::mutex> guard(lock_);
    cancel_ = std::move(cancel);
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
        char bytes[64];
        while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        if (!cancel_)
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
