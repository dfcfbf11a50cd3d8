#pragma once
// The one shell of the trel program: its streams, its commands, its
// connection state and the run loop that takes lines, finds the command
// each one means and runs it.

#include <atomic>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_registry.h"
#include "shell/config.h"
#include "shell/line_reader.h"
#include "shell/shell_state.h"

namespace orvane_admin {

class argv;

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
    // fills the registry.
    shell(std::istream& input, std::ostream& output);
    virtual ~shell();
    shell(const shell&) = delete;
    shell& operator=(const shell&) = delete;

    // Runs the given lines, each as its own command (no redirection), then,
    // when no line was given, or a single one left a live connection and
    // did not ask to stop, the lines of the reader until end of input or a
    // command that ends the loop. A line that means no command does
    // nothing; a failing line prints its message and the next one runs.
    void run(const std::vector<std::string>& lines);
    // 1 when a line of a scripted run (given lines, or lines not typed at a
    // terminal) failed or printed an ERROR line; else 0.
    int exit_status() const { return scripted_ && failed_ ? 1 : 0; }

    // Writes "ERROR: ", the text and a new line to `out`, and counts the
    // line as failed.
    void error_line(std::ostream& out, const std::string& text);

    // The commands, available now, that the line begins with.
    std::vector<candidate> candidates(const std::string& line) const;
    // The line's argument text after the cut, tokenized, with the text in
    // front of the cut as its command text.
    argv cut(const candidate& chosen, const std::string& line) const;

    // Raised by an interrupt; long outputs stop when they see it. The run
    // loop lowers it after every command.
    bool interrupted() const { return interrupt_flag_.load(); }
    void interrupted(bool on) { interrupt_flag_.store(on); }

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

private:
    // Creates every command of the program into the registry.
    void init_commmands();
    void interactive_loop();
    // Runs a typed line with its redirections; false ends the loop.
    bool execute(const candidate& chosen, const std::string& line);
    void report(const std::exception& failure);

    std::istream& input_;
    std::ostream& output_;
    std::unique_ptr<line_reader> reader_;
    config settings_;
    command_registry commands_;
    // Classifies white space in names and lines.
    std::locale locale_;
    std::unique_ptr<shell_state> state_;
    std::atomic<bool> interrupt_flag_{false};
    bool scripted_ = true;
    bool failed_ = false;
};

} // namespace orvane_admin
