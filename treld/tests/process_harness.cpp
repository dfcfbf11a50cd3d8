/*
 * Starts programs with fork and exec, talks to them through pipes, and finds out about ports,
 * files and processes. A child owns one process and the read end of its output: read_some()
 * gathers output into _out, wait_for() and wait_exit() call it until a deadline, and the
 * destructor kills a process not yet reaped. run() wraps this for a program that ends by itself,
 * while start_piped() leaves the descriptors and the process to its caller. The lookups of
 * processes read Linux's /proc.
 */
#include "treld/tests/process_harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace treld_test {

child::child(const std::vector<std::string>& args, const std::string& home, const std::string& cwd,
             const std::string& input)
{
    int out[2];
    int in[2];
    // Without O_CLOEXEC the program would inherit the write end of its own standard input and
    // never see its end. The dup2() copies on 0, 1 and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<std::string> env_text{"HOME=" + home, "PATH=/usr/bin:/bin"};
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env_text.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
        env_text.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    if (const char* preload = std::getenv("LD_PRELOAD"))
        env_text.push_back(std::string("LD_PRELOAD=") + preload);
    // These point into copy and env_text, which must not grow once the pointers are taken. All is
    // ready before fork(), so the child side has nothing to allocate.
    std::vector<char*> argv, envp;
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    _pid = ::fork();
    // Status 126 means that the working directory could not be entered, 127 that the program could
    // not be run. _exit() skips the exit handlers and unwritten buffers copied from the parent.
    if (_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    if (!input.empty()) {
        ssize_t ignored = ::write(in[1], input.data(), input.size());
        (void)ignored;
    }
    ::close(in[1]);
    _fd = out[0];
}

child::~child()
{
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (!_reaped && _pid > 0) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    if (_fd >= 0)
        ::close(_fd);
}

// False means either that the time ran out or that the output ended; in the second case _fd is -1,
// which is how the callers tell them apart.
bool child::read_some(std::chrono::milliseconds limit)
{
    if (_fd < 0)
        return false;
    pollfd p{_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n <= 0) {
        ::close(_fd);
        _fd = -1;
        return false;
    }
    _out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool child::wait_for(const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (_out.find(text) == std::string::npos) {
        // Each round waits just for what is left: with a limit of 2000 ms and other output after
        // 300, the next poll gets about 1700.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (!read_some(left) && _fd < 0))
            return _out.find(text) != std::string::npos;
    }
    return true;
}

int child::wait_exit(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Reads to the end of the output first, since a program blocked on a full pipe would never
    // exit.
    while (_fd >= 0 && std::chrono::steady_clock::now() < end)
        read_some(std::chrono::milliseconds(100));
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(_pid, &status, WNOHANG);
        if (r == _pid) {
            _reaped = true;
            // A program ended by SIGSEGV, signal 11, gives 139.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

finished run(const std::vector<std::string>& args, const std::string& home, const std::string& cwd,
             const std::string& input)
{
    child c(args, home, cwd, input);
    const int status = c.wait_exit();
    return {status, c.output()};
}

int free_port()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets the kernel choose, and getsockname() tells which it took.
    // Closing the socket frees the port again, so it is not reserved for the caller.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool can_connect(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file that cannot be opened gives an empty string, which process_gone() relies on.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int pid_holding(const std::string& path)
{
    char resolved[PATH_MAX];
    // The links under /proc name resolved paths, so the path is resolved as well. A missing file
    // has no holder.
    if (!::realpath(path.c_str(), resolved))
        return 0;
    const std::string target = resolved;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    int found = 0;
    while (const dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fds = "/proc/" + name + "/fd";
        DIR* d = ::opendir(fds.c_str());
        if (!d)
            continue;
        while (const dirent* f = ::readdir(d)) {
            char link[PATH_MAX];
            const std::string entry = fds + "/" + f->d_name;
            const ssize_t n = ::readlink(entry.c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target) {
                found = std::stoi(name);
                break;
            }
        }
        ::closedir(d);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}

bool process_gone(int pid)
{
    // The state follows the name in parentheses, as in "42 (treld) Z 1".
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

piped_child start_piped(const std::vector<std::string>& args)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("no pipe");
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        throw std::runtime_error("no process");
    }
    // Only standard input and output are redirected; errors go where the tests' own go. A program
    // that cannot be run shows as status 127, not as an exception.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    return {pid, in[1], out[0]};
}

std::string read_line(int fd)
{
    std::string line;
    char ch;
    // Single bytes, so that nothing beyond the new line is taken from the descriptor and lost to
    // the next call.
    while (::read(fd, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

} // namespace treld_test
