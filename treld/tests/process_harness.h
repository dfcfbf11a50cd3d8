#pragma once
// Runs a program as a child process with its own HOME and working
// directory, its standard output (and error) read through a pipe.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace treld_test {

class child {
public:
    // Starts program with args (args[0] is the program), standard input from
    // `input` (then end of input).
    child(const std::vector<std::string>& args, const std::string& home, const std::string& cwd,
          const std::string& input = "");
    ~child(); // kills a child still running
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    int pid() const { return _pid; }
    // The limits bound liveness only: a passing test ends its wait at once,
    // and a loaded machine may stretch a child's work many times over.
    // Reads output until it holds `text` or the time is up.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::minutes(2));
    // Waits for the end; the exit status, 128 + signal, or -1 on timeout.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::minutes(5));
    const std::string& output() const { return _out; }

private:
    bool read_some(std::chrono::milliseconds limit);

    int _pid = -1;
    int _fd = -1;
    std::string _out;
    bool _reaped = false;
};

// The whole run of a program: exit status and output.
struct finished {
    int status;
    std::string output;
};
finished run(const std::vector<std::string>& args, const std::string& home, const std::string& cwd,
             const std::string& input = "");

// A loopback port nobody listens on at the moment.
// A process started with a pipe to its standard input and one from its
// standard output (closing `to` ends its input); throws when it cannot be
// started.
struct piped_child {
    int pid;
    int to;
    int from;
};
piped_child start_piped(const std::vector<std::string>& args);
// A line read byte by byte from a descriptor, without its new line; empty at
// the end of the input.
std::string read_line(int fd);

int free_port();
bool can_connect(int port);
// Polls until done() or the time is up.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::minutes(2));
std::string read_file(const std::string& path);

// The process that holds the file open (a server's lock file, for a daemon
// whose pid the starter does not learn), or 0 when none does.
int pid_holding(const std::string& path);
// The process has ended: gone, or left as a zombie by a parent that does not
// reap it (a detached daemon's is init).
bool process_gone(int pid);

} // namespace treld_test
