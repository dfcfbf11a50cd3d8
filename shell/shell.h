#pragma once
// The one shell of the trel program: its streams, its commands, its
// connection state and the run loop that takes lines, finds the command
// each one means and runs it. At a terminal it also owns the line editor,
// the history and the hidden prompts, and reacts to the signals that
// register_signals routes to it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "shell/command_registry.h"
#include "shell/completion/completion.h"
#include "shell/config.h"
#include "shell/line_reader.h"
#include "shell/prompt.h"
#include "shell/shell_state.h"
#include "shell/terminal/hidden_input.h"
#include "shell/terminal/shell_flags.h"

namespace orvane_admin {

class argv;
class canceller;
} // namespace orvane_admin
namespace trel {
class odb;
}
namespace orvane_admin {
struct shell_terminal;

class shell {
public:
    // A command whose name a line begins with, and where the match ended:
    // in the line, and in the name.
    struct candidate {
        cmd* command;
        std::uint64_t line_position;
        std::uint64_t name_position;
    };

    // Reads its lines from `input` as plain lines until a reader is set;
    // fills the registry. What commands print goes to `output`, ERROR lines
    // to `errors`.
    shell(std::istream& input, std::ostream& output, std::ostream& errors);
    virtual ~shell();
    shell(const shell&) = delete;
    shell& operator=(const shell&) = delete;

    // Takes typed lines from the terminal on standard input from now on:
    // the line editor with the history of the working directory, Tab
    // completion and hidden prompts; the terminal stays in character mode
    // without echo while run() runs (given back while the shell is stopped,
    // SIGTSTP, and taken again with the line shown anew, SIGCONT). When
    // standard output is not that terminal, the prompt, the echo and the
    // questions go to the terminal (/dev/tty) and only what commands write
    // goes to standard output, which is then never paged.
    void attach_terminal();

    // Runs the given lines, each as its own command (no redirection), then,
    // when no line was given, or a single one left a live connection and
    // did not ask to stop, the lines of the reader until end of input, a
    // command that ends the loop, or `done`. A line whose first character
    // that is not blank is '#' is a comment and runs nothing. A first given
    // line that connects, followed by others, runs only when a later line
    // needs the server (or is a connect of its own, unless the first gives
    // connect nothing to read): lines that need none run without it. A
    // line that means no command, or asks its command for what it does not
    // take, prints an ERROR line saying so and runs nothing; a failing line
    // prints its message and the next one runs, except a connect that
    // fails in a script (given lines, or lines not read at a terminal):
    // no line after it runs. Once `done` is set no further line runs, given
    // or read. A connection still open when `done` ended the loop is
    // closed.
    void run(const std::vector<std::string>& lines);
    // 128 + the signal's number when SIGTERM, SIGQUIT or SIGHUP ended the
    // shell; else 1 when output was lost (a write to standard output or to
    // a "> file" failed), or when a line of a scripted run (given lines, or
    // lines not typed at a terminal) failed or printed an ERROR line; else 0.
    int exit_status() const;

    // Writes "ERROR: ", the text and a new line to the error stream, after
    // what the output holds so far, and counts the line as failed.
    void error_line(const std::string& text);
    // Writes "WARNING: " and the text on a line of the error stream: the
    // shell goes on as before, without what the text names.
    void warning(const std::string& text);
    // Warns once that the history file is not used, and why.
    void warn_of_history();
    // Says what was lost when writing to `out` (named `what`) failed since
    // the last check, on one ERROR line; the exit status becomes 1. Whether
    // it failed.
    bool check_output(std::ostream& out, const std::string& what);
    // Counts the line as failed without an ERROR line: a command that did
    // nothing (a declined question) and said so in its own words.
    void line_failed() { failed_ = true; }

    // The commands, available now, that the line begins with.
    std::vector<candidate> candidates(const std::string& line) const;
    // Whether the line begins with the name of a command that is not
    // available now.
    bool names_unavailable_command(const std::string& line) const;
    // The line's argument text after the cut, tokenized, with the text in
    // front of the cut as its command text.
    argv cut(const candidate& chosen, const std::string& line) const;

    // Raised by an interrupt; long outputs stop when they see it. The run
    // loop lowers it after every command and before every prompt.
    bool interrupted() const { return flags_.interrupt_flag.load(); }
    void interrupted(bool on) { flags_.interrupt_flag.store(on); }
    // The shell is ending (a second ^C, SIGTERM or SIGQUIT).
    bool quitting() const { return flags_.done.load(); }
    // ^C, SIGTERM or SIGQUIT came while the running command runs. A command
    // that talks to the server in steps asks it between them and stops,
    // leaving nothing half-done; the shell then reports the line as
    // interrupted unless the command printed an ERROR line of its own.
    bool command_interrupted() const { return interrupt_seen_.load(); }
    // The running command did all it was to do though an interrupt came
    // (it had passed the point where stopping would leave it half-done) and
    // said so: the line is not reported as interrupted.
    void interrupt_outrun() { interrupt_seen_.store(false); }
    // From now until the running command ends, stopping it would leave its
    // work half done: a first ^C no longer cancels its server request but
    // only writes `note` (and raises the interrupt flag), and the command
    // carries on; a second ^C, SIGTERM or SIGQUIT ends the shell, cutting
    // the command's wait for the server at once. A ^C that came before is
    // the command's to see (interrupted()), as any other.
    void hold_waits(const std::string& note);
    // What the line's ERROR line says when the shell, ending, does not wait
    // for the running command: once its connection has been closed it has
    // a second to end on its own (building or taking apart a large request
    // is local work that nothing else stops); then the shell ends without
    // it. Set by the command while it runs; a general sentence otherwise.
    void if_cut(std::string what);

    // An answer read from the user while a command runs: with `hide` one
    // '*' is shown per character. Only a complete answer (Enter, or a first
    // character from `accept`) is data: ^C, the end of the input and the
    // shell ending give an incomplete one, which aborts a password prompt
    // and is never a "yes". Not at a terminal, one plain line is read and
    // no question is shown.
    answer hidden(const std::string& question, bool hide, bool erase, const std::string& accept);
    answer get_answer(const std::string& question, bool erase, const std::string& accept);

    // Tab completion of a line: its continuation and what to list below it;
    // none when the line begins with no command (nothing is listed then).
    std::optional<completion> complete_line(const std::string& line, std::size_t tab_count);
    // File paths that complete `text` ("~" stands for the home directory).
    static completion complete_path(const std::string& text);
    // complete_path of the last token when the one before it is ">" or "<".
    completion complete_path_cmdline(const std::string& line) const;

    const prompt& prompt_text() const { return prompt_; }

    // What the signal handlers call: they touch atomics and descriptors
    // only, and leave the reactions to the shell's thread (the prompt) and
    // to the canceller (a running command's server request).
    void signal_interrupt() noexcept;
    // `number` is SIGTERM, SIGQUIT or SIGHUP, `message` what the shell says.
    void signal_end(int number, std::string_view message) noexcept;
    // The terminal was taken back after a stop (SIGCONT): what is being
    // typed is shown anew. Async-signal-safe.
    void signal_continue() noexcept;
    // The window changed its size (SIGWINCH): the line is drawn anew.
    // Async-signal-safe.
    void signal_resize() noexcept;
    // The reaction to ^C at the prompt: the line is dropped; on an empty
    // line the first one shows a hint and the second ends the shell.
    void interrupt();
    // Starts the thread that cancels a running command's server request.
    // `grace` is how long a command may still wait for the server once the
    // shell is ending.
    void start_canceller(std::chrono::milliseconds grace = std::chrono::seconds(1));

    // How long a connect may wait for the server, its handshake included.
    static constexpr std::chrono::seconds connect_limit{10};
    // How long Tab may wait for the server while a line is edited; past it
    // the request is interrupted (and its connection closed a second later
    // if the server does not answer that either).
    static constexpr std::chrono::seconds completion_limit{5};
    // While a connect runs: ^C, SIGTERM and SIGQUIT end the waits of `db`
    // at once, and so does `limit` passing; without a limit they ask the
    // server to interrupt its request first, as for any command. Ended by
    // unguard_waits() (which the run loop also calls when the command
    // ends); `db` must outlive it.
    void guard_waits(trel::odb& db, std::optional<std::chrono::milliseconds> limit);
    void unguard_waits();
    // Whether the limit of the last guard_waits passed.
    bool waits_timed_out() const;

    // Whether the shell reads keys at a terminal (attach_terminal).
    bool at_terminal() const { return terminal_ != nullptr; }
    void reader(std::unique_ptr<line_reader> reader) { reader_ = std::move(reader); }
    const std::locale& locale() const { return locale_; }
    shell_state& state() { return *state_; }
    const shell_state& state() const { return *state_; }
    command_registry& commands() { return commands_; }
    const command_registry& commands() const { return commands_; }
    // The user's settings, read from the settings file when the shell is
    // built.
    config& settings() { return settings_; }
    const config& settings() const { return settings_; }
    std::istream& input() { return input_; }
    std::ostream& output() { return output_; }
    // Where the prompt, the echo and the questions go: the terminal, which
    // is standard output unless that was redirected.
    std::ostream& screen() { return screen_ ? *screen_ : output_; }
    shell_flags& flags() { return flags_; }
    // The read end of the pipe that wakes the waiting line editor.
    int wake_fd() const { return wake_pipe_[0]; }

private:
    // While it lives, ^C, SIGTERM and SIGQUIT end the server waits of the
    // connection: the canceller asks the server to interrupt the request,
    // and aborts the exchange if no answer came within the grace time.
    class server_wait {
    public:
        // With a `limit`, passing it does what ^C does.
        explicit server_wait(shell& sh, std::optional<std::chrono::milliseconds> limit = std::nullopt);
        ~server_wait();
        server_wait(const server_wait&) = delete;
        server_wait& operator=(const server_wait&) = delete;

    private:
        shell& sh_;
    };

    // Creates every command of the program into the registry.
    void init_commmands();
    void interactive_loop();
    // Runs one given line (no redirection); false when no further given
    // line may run: exit or quit, the end of the shell, or a failed connect.
    bool run_given(const std::string& line, bool& last_result);
    // Whether the line means the connect command; whether it gives that
    // command nothing to read.
    bool connects(const std::string& line) const;
    bool bare(const std::string& line) const;
    static bool is_connect(const cmd& command);
    // After a line ran `command`: whether it was a connect that left the
    // shell without a new connection (`before` is the one it had); the
    // line then counts as failed.
    bool login_missed(const cmd& command, const trel::odb* before);
    // Runs a typed line with its redirections; false ends the loop.
    bool execute(const candidate& chosen, const std::string& line);
    // Runs a command with ^C routed to the cancel of its server request;
    // none when it failed with an exception (whose message is printed).
    // Afterwards the line is reported as interrupted when a signal came, and
    // a connection lost under the command is let go.
    std::optional<bool> run_command(cmd& command, std::istream& in_shell, std::ostream& out_shell,
                                    std::istream& in, std::ostream& out, const argv& args);
    void finish_command(std::uint64_t errors_before, bool was_connected, bool go_on);
    // Lets a connection go that is no longer connected: the shell is not
    // connected any more (prompt "trel>", connect runs again). The host and
    // port of the connection let go, or empty.
    std::string forget_lost_connection();
    // The shell ends on that signal: no further line runs, and the exit
    // status tells the signal. Async-signal-safe.
    void end_signal(int number) noexcept;
    // Ends the process at once, from the canceller's thread, while the
    // running command does not end: its cut note, the terminal given back.
    [[noreturn]] void end_without_command() noexcept;
    void report(const std::exception& failure);
    answer plain_answer();

    std::istream& input_;
    std::ostream& output_;
    std::ostream& errors_;
    prompt prompt_;
    std::unique_ptr<line_reader> reader_;
    config settings_;
    command_registry commands_;
    // Classifies white space in names and lines.
    std::locale locale_;
    std::unique_ptr<shell_state> state_;
    shell_flags flags_;
    // Set while a command runs: ^C then cancels instead of editing.
    std::atomic<bool> command_running_{false};
    // ^C at the prompt not reacted to yet.
    std::atomic<int> pending_interrupts_{0};
    // Keys are awaited on a row that holds a prompt and what was typed.
    std::atomic<bool> editor_waiting_{false};
    // A signal came while the running command runs.
    std::atomic<bool> interrupt_seen_{false};
    // The running command holds its waits (hold_waits): ^C taken while it
    // does, and what the first one writes (set before holding_ is).
    std::atomic<bool> holding_{false};
    std::atomic<int> held_interrupts_{0};
    std::string hold_note_;
    // The running command's if_cut; read by the canceller's thread.
    std::mutex cut_lock_;
    std::string cut_note_;
    // The signal that ended the shell; 0 while none did.
    std::atomic<int> end_signal_{0};
    // /dev/null, put in place of standard input when a script ends on a
    // signal, so that no further line is read; -1 at a terminal.
    int no_input_ = -1;
    int wake_pipe_[2] = {-1, -1};
    // The terminal when standard output is not it; null otherwise.
    std::unique_ptr<std::ostream> screen_;
    int screen_fd_ = 1;
    std::unique_ptr<shell_terminal> terminal_;
    std::unique_ptr<canceller> canceller_;
    bool scripted_ = true;
    bool failed_ = false;
    // A write to standard output or to a "> file" failed.
    bool output_lost_ = false;
    // ERROR lines printed so far.
    std::uint64_t error_lines_ = 0;

    friend class editor_line_reader;
};

// Routes SIGINT, SIGTERM, SIGQUIT and SIGHUP to the shell, a stop and a
// continue, and a window's new size, and ignores SIGXFSZ (a
// write beyond the file-size limit then fails like any other write and the
// command reports it) and, at a terminal, SIGPIPE (output sent to a reader
// that left fails the same way, and the shell goes on at the terminal);
// every other signal keeps its default action. forget_signals puts the
// defaults back.
void register_signals(shell& sh);
// While a terminal on `fd` is held in the shell's mode (`taken`), a stop
// (SIGTSTP) gives it back in the mode the shell found it in (`given`) and
// SIGCONT takes it again; release_terminal ends that.
void hold_terminal(int fd, const termios& given, const termios& taken);
void release_terminal();
// Gives a held terminal back in the mode the shell found it in, unless the
// shell is in the background; for an end that skips the unwinding.
void give_terminal_back() noexcept;
void forget_signals(shell& sh);

} // namespace orvane_admin
