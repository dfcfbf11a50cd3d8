#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/close_range.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "platform/logger.h"

namespace trel {
namespace {

void log(const logger::level& lvl, const std::string& text)
{
    logger& l = logger::instance();
    if (l.wanted(logger::default_category, lvl))
        l.new_msg(logger::default_category, lvl, text);
}

std::string error_text(int err)
{
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer); // the GNU form returns the text
}

void close_quietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Our descriptors must not take the numbers 0 to 2 (when the process runs
// with one of them closed): the child's dup2 onto 1 would clobber them.
int above_standard(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

bool make_pipe(int (&fds)[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fds[0] = above_standard(fds[0]);
    fds[1] = above_standard(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        close_quietly(fds[0]);
        close_quietly(fds[1]);
        return false;
    }
    return true;
}

// Runs in the forked child of a possibly threaded process: only
// async-signal-safe calls from here on, and _exit, never exit.
[[noreturn]] void report_and_exit(int status_fd)
{
    int err = errno;
    ssize_t ignored = ::write(status_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void run_child(int output_fd, int status_fd, long max_fd, const char* path, char* const* argv)
{
    if (::dup2(output_fd, STDOUT_FILENO) < 0)
        report_and_exit(status_fd);
    // Every descriptor above standard error closes on exec, whoever opened
    // it and however. The status pipe stays open until then.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = STDERR_FILENO + 1; fd < max_fd; ++fd)
            if (fd != status_fd)
                ::close(static_cast<int>(fd));
    }
    ::execv(path, argv);
    report_and_exit(status_fd);
}

void read_output(process::output_callback output, int read_fd, std::string path, pid_t pid)
{
    char buffer[1024];
    bool delivering = true;
    auto deliver = [&](std::uint64_t length) {
        if (!delivering)
            return;
        try {
            output(buffer, length);
        } catch (const std::exception& e) {
            // Keep draining, so the child never blocks on a full pipe.
            delivering = false;
            log(logger::error, "output callback of " + path + " failed: " + e.what());
        } catch (...) {
            delivering = false;
            log(logger::error, "output callback of " + path + " failed");
        }
    };
    for (;;) {
        ssize_t n = ::read(read_fd, buffer, sizeof buffer);
        if (n > 0) {
            deliver(static_cast<std::uint64_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            deliver(0);
            log(logger::info, path + " (pid: " + std::to_string(pid) + ") finished.");
        } else {
            int err = errno;
            // The callback still learns that no more output will come.
            deliver(0);
            log(logger::error, "error reading pipe from " + path + ": " + error_text(err));
        }
        break;
    }
    ::close(read_fd);
}

} // namespace

process::process_id process::current_id()
{
    return process_id(static_cast<std::uint64_t>(static_cast<std::int64_t>(::getpid())));
}

void process::kill(std::int32_t pid, std::int32_t signal)
{
    if (pid > 0)
        ::kill(pid, signal);
}

void process::kill(std::int32_t pid) { kill(pid, SIGINT); }

std::string process::exec(std::string command)
{
    // "e": the pipe is not inherited by children that other threads start.
    FILE* pipe = ::popen(command.c_str(), "re");
    if (!pipe)
        throw std::runtime_error("popen() failed!");
    std::string result;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe))
        result += buffer;
    ::pclose(pipe);
    return result;
}

std::int32_t process::start(const std::string& program, std::vector<std::string> arguments, output_callback output)
{
    // Output nobody reads goes to /dev/null, so the child never blocks on a
    // full pipe.
    int out[2] = {-1, -1};
    if (output) {
        if (!make_pipe(out)) {
            log(logger::error, "pipe error");
            return -1;
        }
    } else {
        out[1] = above_standard(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (out[1] < 0) {
            log(logger::error, "pipe error");
            return -1;
        }
    }
    // The child writes the error number here when execv fails; a successful
    // exec closes it, so the parent reads the end of input.
    int status[2];
    if (!make_pipe(status)) {
        close_quietly(out[0]);
        close_quietly(out[1]);
        log(logger::error, "pipe error");
        return -1;
    }

    std::error_code ec;
    log(logger::info, "current wd: " + std::filesystem::current_path(ec).string());

    // Everything the child needs is prepared here: it may not allocate.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    struct rlimit limit {};
    long max_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<long>(limit.rlim_cur)
                      : 65536;

    pid_t pid = ::fork();
    if (pid == 0)
        run_child(out[1], status[1], max_fd, program.c_str(), argv.data());

    close_quietly(out[1]);
    ::close(status[1]);
    if (pid < 0) {
        close_quietly(out[0]);
        ::close(status[0]);
        log(logger::error, "fork error");
        return -1;
    }

    int exec_error = 0;
    ssize_t n;
    do {
        n = ::read(status[0], &exec_error, sizeof exec_error);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);

    log(logger::info, "started " + program + ", pid: " + std::to_string(pid));
    if (n == static_cast<ssize_t>(sizeof exec_error))
        log(logger::error, "execv error");

    if (output) {
        try {
            std::thread(read_output, std::move(output), out[0], program, pid).detach();
        } catch (...) {
            ::close(out[0]);
            throw;
        }
    }
    return pid;
}

} // namespace trel
