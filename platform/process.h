#pragma once
// Operations on operating-system processes: the running process's id,
// signals, and starting a program whose standard output a thread of its own
// passes to a callback. Everything is static; `process` holds no state.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trel {

class process {
public:
    class process_id {
    public:
        explicit process_id(std::uint64_t id) : id_(id) {}
        std::uint64_t id() const { return id_; }

    private:
        std::uint64_t id_;
    };

    // Receives the started program's output piece by piece, at most 1,024
    // bytes at a time, on the reader thread; a last call with length 0 marks
    // the end of the output. It may run after the caller's objects are gone,
    // so it must own whatever it uses.
    using output_callback = std::function<void(const char* data, std::uint64_t length)>;

    // The running process's id, widened with its sign.
    static process_id current_id();

    // Sends `signal` to `pid` when `pid` is greater than 0; otherwise, and on
    // failure, does nothing. The one-argument form sends SIGINT.
    static void kill(std::int32_t pid, std::int32_t signal);
    static void kill(std::int32_t pid);

    // Runs `command` through the system shell and returns its standard output.
    // The shell interprets the whole text, so a command must never contain
    // text from outside the program (names, paths, anything a user or peer
    // chose); use `start` for those, which takes its arguments as they are.
    // Throws std::runtime_error("popen() failed!") when the shell cannot start.
    static std::string exec(std::string command);

    // Starts the program at `program` (not searched for in PATH) with the
    // given arguments, without a shell, and returns its process id, or -1
    // when no pipe or no process could be made. The child inherits standard
    // input and standard error; its standard output goes to `output`, or is
    // discarded when `output` is empty. No other descriptor of this process
    // reaches the child. A program that cannot be executed ends the child
    // with status 127. The caller owns the child: reap it with waitpid.
    static std::int32_t start(const std::string& program, std::vector<std::string> arguments, output_callback output);
};

} // namespace trel
