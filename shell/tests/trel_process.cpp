/*
 * Starts a program with fork and exec, with a socket as its standard input and a pipe for its
 * output, and lets a test drive it. Output is taken in only while a wait runs: both waits call
 * read_some, which appends to out_, and wait_for searches that text from matched_ on. A descriptor
 * of -1 means that side is closed, and reaped_ records that the process id has been collected and
 * must not be used again.
 */
#include "shell/tests/trel_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace shell_signal_test {

trel_process::trel_process(const std::vector<std::string>& args, const std::string& home, const std::string& cwd,
                           rlim_t file_size_limit, const standard_output& output)
{
    // Input through a socket: writing to a program that has ended then
    // fails instead of raising SIGPIPE in the test.
    int in[2];
    int out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        throw std::runtime_error("socketpair");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> env_text{"HOME=" + home, "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env_text.push_back(std::string(name) + "=" + value);
    // The argument and environment arrays are built before the fork, since the child must not
    // allocate. They point into copy and env_text, which must not change until exec.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const rlimit limit{file_size_limit, file_size_limit};
    const std::string output_path = cwd + "/" + output.path;
    // The child opens this file before its chdir, so a relative path is joined to cwd here:
    // "out.txt" with cwd "/tmp/a" gives "/tmp/a/out.txt".
    const char* output_file = output.path.empty()          ? nullptr
                              : output.path.front() == '/' ? output.path.c_str()
                                                           : output_path.c_str();

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    // dup2 clears close-on-exec on the copies, so descriptors 0 to 2 survive exec while the
    // originals close. Exit codes 124 to 127 tell which step failed: output file, size limit,
    // chdir or exec.
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(in[1], 0);
        ::dup2(out[1], 2);
        if (output.where == standard_output::closed) {
            ::close(1);
        } else if (output.where == standard_output::file) {
            const int fd = ::open(output_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0)
                ::_exit(124);
            ::close(fd);
        } else {
            ::dup2(out[1], 1);
        }
        // The program starts with the signals as a shell would give them.
        sigset_t none;
        // The signal mask and ignored signals would otherwise be inherited through exec.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : {SIGINT, SIGTERM, SIGQUIT, SIGXFSZ, SIGPIPE})
            ::signal(number, SIG_DFL);
        if (file_size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(125);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[1]);
    ::close(out[1]);
    // With the parent's copy of out[1] closed, read can report end of file once no other process
    // holds the write end.
    to_ = in[0];
    from_ = out[0];
}

trel_process::~trel_process()
{
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0)
        ::close(to_);
    if (from_ >= 0)
        ::close(from_);
}

void trel_process::write(const std::string& text)
{
    std::size_t done = 0;
    while (to_ >= 0 && done < text.size()) {
        const ssize_t n = ::send(to_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void trel_process::close_input()
{
    if (to_ >= 0)
        ::close(to_);
    to_ = -1;
}

void trel_process::signal(int number) { ::kill(pid_, number); }

bool trel_process::read_some(std::chrono::milliseconds limit)
{
    if (from_ < 0)
        return false;
    pollfd p{from_, POLLIN, 0};
    // False means a timeout or the end of output; only the latter sets from_ to -1.
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(from_, buffer, sizeof buffer);
    if (n <= 0) {
        ::close(from_);
        from_ = -1;
        return false;
    }
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool trel_process::wait_for(const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The whole unmatched text is searched again, so a match split over two reads is found.
        // With "ok\nok\n", two waits for "ok" leave matched_ at 2, then 5.
        if (const std::size_t at = out_.find(text, matched_); at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (!read_some(left) && from_ < 0))
            return false;
    }
}

int trel_process::wait_exit(std::chrono::milliseconds limit)
{
    if (reaped_)
        return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // What the program wrote before it ended is kept.
        while (read_some(std::chrono::milliseconds(0))) {
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // Collects what was still in the pipe, until end of file or 100 ms of silence.
            while (read_some(std::chrono::milliseconds(100))) {
            }
            // A program killed by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // The program is left running, so a later call can wait again.
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        read_some(std::chrono::milliseconds(10));
    }
}

} // namespace shell_signal_test
