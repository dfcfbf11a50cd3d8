/*
 * Gives the socket tests raw TCP calls on the loopback address, a countable interrupting signal,
 * polling helpers and a replacement for accept4. The raw calls bypass the streams, so a test can
 * check one side independently. The replacement shares one log with the tests: they set how many
 * accepts should fail and read back what happened. Signal and accept counters are atomic because
 * several threads, or a signal handler, may touch them.
 */
#include "test_support.h"

#include "testing/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockets_test {

namespace {

// Address and port go in network byte order. Port 0 lets the system choose one when the address is
// bound.
sockaddr_in loopback(long port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

std::atomic<int> signals_delivered{0};

void count_signal(int) { signals_delivered.fetch_add(1); }

} // namespace

// Binds to port 0, notes the port the system chose and releases it. Another process can take it
// before the caller binds, which is why make_server tries again.
long free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    long port = local_port(s);
    ::close(s);
    return port;
}

int raw_listener(long port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 128) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

long local_port(int socket) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length);
    // The address starts zeroed, so a socket whose name cannot be read gives 0.
    return ntohs(a.sin_port);
}

int raw_connect(long port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool raw_send_all(int socket, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the program.
        ssize_t n = ::send(socket, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A send may take only part of the data, so the loop goes on with the remainder.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool raw_recv_all(int socket, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(socket, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes received before the failure are already in `data`, but their number is not
        // reported.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

interrupting_signal::interrupting_signal() {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: interrupted calls fail or return short
    ::sigaction(SIGUSR1, &action, &previous_);
}

interrupting_signal::~interrupting_signal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

int interrupting_signal::delivered() { return signals_delivered.load(); }

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

accept_log& accepts() {
    static accept_log log;
    return log;
}

int descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // An entry can vanish between listing and reading its link; the error code lets the count
        // skip it without an exception.
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.native().starts_with("socket:"))
            ++count;
    }
    return count;
}

int settled_descriptors() {
    int last = descriptors();
    // Two equal counts 10 ms apart end the wait. After 100 rounds, about a second, the latest
    // count is returned even if it still changes.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = descriptors();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

} // namespace sockets_test

// The server calls accept4; this wrapper lets the tests see which failures the
// accept loop met and inject the ones a test cannot provoke on demand.
extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
    using accept4_fn = int (*)(int, sockaddr*, socklen_t*, int);
    // RTLD_NEXT finds the definition after this one. A default lookup could return this wrapper
    // and recurse.
    static const auto real = reinterpret_cast<accept4_fn>(::dlsym(RTLD_NEXT, "accept4"));
    auto& log = sockets_test::accepts();
    for (int left = log.abort_next.load(); left > 0;) {
        // Takes one injected failure only while some are left, and a failed exchange reloads
        // `left`. With `abort_next` at 2 and three calls at once, two fail and the third goes on;
        // a plain decrement could drop below zero.
        if (log.abort_next.compare_exchange_weak(left, left - 1)) {
            log.aborted.fetch_add(1);
            errno = ECONNABORTED;
            return -1;
        }
    }
    int result = real(fd, address, length, flags);
    if (result < 0) {
        int error = errno;
        if (error == EINTR)
            log.interrupted.fetch_add(1);
        if (error == EMFILE || error == ENFILE)
            log.out_of_files.fetch_add(1);
        // Restores the error number, which the accept loop reads after the return.
        errno = error;
    }
    return result;
}
