#pragma once
// trel as a child process whose standard input stays open: a test writes
// lines when it chooses, sends signals, and reads what the program printed
// (standard output and error) with a deadline. The program runs with its
// own HOME and working directory, optionally a file-size limit, and its
// standard output elsewhere if asked.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace shell_signal_test {

// Where the program's standard output goes: with its standard error to the
// test (the default), to a file opened for writing (created or emptied;
// /dev/full too), or nowhere (closed).
struct standard_output {
    enum kind { with_errors, file, closed };
    kind where = with_errors;
    std::string path;
};

class trel_process {
public:
    // args[0] is the program.
    trel_process(const std::vector<std::string>& args, const std::string& home, const std::string& cwd,
                 rlim_t file_size_limit = RLIM_INFINITY, const standard_output& output = {});
    // Kills and reaps a program still running.
    ~trel_process();
    trel_process(const trel_process&) = delete;
    trel_process& operator=(const trel_process&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& text);
    // End of input.
    void close_input();
    void signal(int number);

    // Reads output until it holds `text` after what earlier waits matched,
    // or the time is up.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::minutes(2));
    // Waits for the end: the exit status, 128 + the signal that killed it,
    // or -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::minutes(2));
    // Everything read so far.
    const std::string& output() const { return out_; }

private:
    bool read_some(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string out_;
    std::size_t matched_ = 0;
    bool reaped_ = false;
    int status_ = -1;
};

} // namespace shell_signal_test
