/*
 * Runs a program, or code in this process, on the slave side of a pseudo-terminal while the test
 * types and reads on the master side. Output reaches screen_ only through read_some(), which
 * wait_for(), drain() and wait_exit() call, so nothing is collected between those calls. Two
 * positions in screen_ track progress: matched_ for searches and taken_ for text handed out. pid_
 * is positive only while a spawned child has not been reaped, and the signalling and waiting code
 * relies on that.
 */
#include "pty_harness.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane_admin::testkit {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

fd_ostream::buffer::buffer(int fd) : fd_(fd) { setp(data_, data_ + sizeof data_); }

fd_ostream::buffer::~buffer() { flush_out(); }

// Repeats the write until all pending bytes are out, since one write may accept only part of them;
// an interrupted write is retried.
bool fd_ostream::buffer::flush_out()
{
    const char* p = pbase();
    while (p < pptr()) {
        const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
    }
    setp(data_, data_ + sizeof data_);
    return true;
}

// Called when the 512 bytes are full, so character 513 first sends them and is then stored in the
// emptied buffer. An eof argument only flushes.
fd_ostream::buffer::int_type fd_ostream::buffer::overflow(int_type c)
{
    if (!flush_out())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int fd_ostream::buffer::sync() { return flush_out() ? 0 : -1; }

// The base class is constructed before buffer_ exists, so it starts with no buffer; rdbuf()
// attaches the real one and also clears the error state the null buffer caused.
fd_ostream::fd_ostream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

fd_ostream::~fd_ostream() { flush(); }

pty::pty(unsigned short columns, unsigned short rows)
{
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    // This process keeps its slave descriptor open after spawn() too: settings() reads through it,
    // and on Linux the master would report an error once the last slave descriptor closed.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

pty::~pty()
{
    // A child already reaped by wait_exit() has left pid_ at -1, so a process id the system may
    // have reused is not signalled.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
}

void pty::spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd)
{
    // Everything the child needs is made before the fork: after it, the
    // child calls only what is safe in a forked copy of a threaded process.
    std::vector<char*> argv, envp;
    // The arrays hold pointers into the caller's strings, and both need a closing null pointer for
    // execve().
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int slave = slave_;
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The child must lead a new session before it can take the slave as controlling terminal. The
    // descriptors made by dup2() do not carry the close-on-exec flag, so they survive execve().
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        // _exit() skips the exit handlers and stream buffers copied from the parent. wait_exit()
        // then reports 126 for a bad directory and 127 for a program that could not be started.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    pid_ = pid;
}

void pty::send(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write to the terminal failed");
        done += static_cast<std::size_t>(n);
    }
}

// False covers a timeout, a hang-up without data and a failed read alike; callers cannot tell them
// apart.
bool pty::read_some(std::chrono::milliseconds limit)
{
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (ready <= 0 || (p.revents & POLLIN) == 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool pty::wait_for(std::string_view text, std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        // Searching the collected text before reading finds output that arrived earlier, and text
        // split across two reads. Waiting twice for the same prompt needs two occurrences, because
        // a match moves matched_ past it.
        const std::size_t at = screen_.find(text, matched_);
        if (at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0)
            return false;
        read_some(std::min(left, std::chrono::milliseconds(50)));
    }
}

std::string pty::drain(std::chrono::milliseconds quiet)
{
    // The quiet period starts again after each read, so there is no overall limit: the output has
    // to pause for this to return.
    while (read_some(quiet)) {
    }
    return take();
}

std::string pty::take()
{
    std::string part = screen_.substr(taken_);
    taken_ = screen_.size();
    // Text handed out here can no longer satisfy a later wait_for(). The reverse does not hold:
    // matched text is still returned by take().
    matched_ = std::max(matched_, taken_);
    return part;
}

termios pty::settings() const
{
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

bool pty::wait_settings(bool (*condition)(const termios&), std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    // Settings changes send no notification, so they are polled; a condition that already holds
    // returns without sleeping.
    while (!condition(settings())) {
        if (clock_type::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void pty::resize(unsigned short columns, unsigned short rows)
{
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void pty::signal(int number)
{
    if (pid_ > 0)
        ::kill(pid_, number);
}

int pty::wait_exit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Forgets the reaped child, so later signals and the destructor leave its old id
            // alone; a second call returns -1.
            pid_ = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            // A program ended by SIGKILL, signal 9, gives 137.
            return 128 + WTERMSIG(status);
        }
        if (clock_type::now() > deadline)
            return -1;
        // Keep the terminal's buffer from filling while the program ends.
        read_some(10ms);
    }
}

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Both flags must be off here and both on in in_line_mode(), so a terminal with just one of them
// set is in neither mode.
bool in_character_mode(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }

bool in_line_mode(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

} // namespace orvane_admin::testkit
