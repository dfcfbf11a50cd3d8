#include "treld/stop_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "treld/console.h"

namespace trel::treld {
namespace {

constexpr int stop_set[] = {SIGTERM, SIGINT, SIGHUP, SIGTSTP};

// Read by the handlers: a lock-free atomic is safe there.
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The SIGSEGV line, made before any fault so that the handler only writes.
char segv_line[64];
std::size_t segv_line_size = 0;

extern "C" void on_stop_signal(int signo)
{
    const int saved = errno;
    const int fd = wake_fd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

extern "C" void on_segv(int)
{
    // The handler was reset on entry (SA_RESETHAND): the raised signal is
    // delivered with the default action once this returns, for a fault and
    // for a signal sent by kill alike.
    if (!started_as_daemon.load()) {
        ssize_t ignored = ::write(STDOUT_FILENO, segv_line, segv_line_size);
        (void)ignored;
    }
    ::raise(SIGSEGV);
}

void set_handler(int signo, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signo, &action, nullptr);
}

} // namespace

const char* stop_signals::signal_name(int signo)
{
    switch (signo) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGTSTP: return "SIGSTOP";
    case SIGSEGV: return "SIGSEGV";
    default: return "unknown";
    }
}

stop_signals::stop_signals(bool handle_segv)
{
    if (::pipe2(_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Cannot create the signal pipe: ") + std::strerror(errno));
    // A handler never blocks: should the pipe be full, a stop is under way.
    ::fcntl(_pipe[1], F_SETFL, O_NONBLOCK);
    wake_fd.store(_pipe[1]);
    _thread = std::thread([this] { run(); });

    for (int signo : stop_set)
        set_handler(signo, on_stop_signal, SA_RESTART);
    set_handler(SIGPIPE, SIG_IGN, 0);
    // A write past the file-size limit then fails with EFBIG, which the
    // writer reports to its caller, instead of ending the server.
    set_handler(SIGXFSZ, SIG_IGN, 0);
    if (handle_segv) {
        const std::string line = fmt::format("Signal SIGSEGV ({}) closing down.\n", SIGSEGV);
        segv_line_size = std::min(line.size(), sizeof segv_line);
        std::memcpy(segv_line, line.data(), segv_line_size);
        set_handler(SIGSEGV, on_segv, SA_RESETHAND | SA_NODEFER);
    }
}

stop_signals::~stop_signals()
{
    for (int signo : stop_set)
        set_handler(signo, SIG_DFL, 0);
    wake_fd.store(-1);
    const unsigned char quit = 0;
    ssize_t ignored;
    do {
        ignored = ::write(_pipe[1], &quit, 1);
    } while (ignored < 0 && errno == EINTR);
    _thread.join();
    ::close(_pipe[0]);
    ::close(_pipe[1]);
}

void stop_signals::attach(served_server* server)
{
    std::lock_guard lock(_mutex);
    _server = server;
    if (_pending != 0) {
        const unsigned char byte = static_cast<unsigned char>(_pending);
        _pending = 0;
        ssize_t ignored = ::write(_pipe[1], &byte, 1);
        (void)ignored;
    }
}

void stop_signals::detach()
{
    std::unique_lock lock(_mutex);
    _done.wait(lock, [this] { return !_busy; });
    _server = nullptr;
}

void stop_signals::run()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == 0)
            return;
        stop(byte);
    }
}

void stop_signals::stop(int signo)
{
    served_server* server;
    {
        std::lock_guard lock(_mutex);
        if (!_server) {
            _pending = signo;
            return;
        }
        server = _server;
        _busy = true;
    }
    say("Signal {} ({}) closing down.\n", signal_name(signo), signo);
    try {
        server->shut_down();
    } catch (const std::exception& e) {
        say("ERROR: {}\n", e.what());
    }
    say("Signal {} ({}) server down.\n", signal_name(signo), signo);
    std::lock_guard lock(_mutex);
    _busy = false;
    _done.notify_all();
}

} // namespace trel::treld
