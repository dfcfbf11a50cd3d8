#pragma once
// The base of every shell command: its name (one or more words), its
// one-line description and longer help texts, its arguments, and when it
// may run. Its matcher decides whether a line begins with the name.

#include <cstdint>
#include <iosfwd>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "shell/completion/completion.h"

namespace orvane_admin {

class argument_base;
class argv;
class shell;

class cmd {
public:
    // When the command may run; any other value: never.
    enum availability : int {
        always = 0,
        disconnected = 1,     // while the shell has no live connection
        connected_any = 2,    // while connected to any database
        connected_server = 3, // while connected to the server's own database
    };

    // The arguments are members of the derived class; the list does not
    // own them.
    cmd(shell& env, std::string name, std::string description, std::vector<argument_base*> arguments,
        availability when);
    virtual ~cmd();
    cmd(const cmd&) = delete;
    cmd& operator=(const cmd&) = delete;

    // Runs the command. `shell_in` and `shell_out` are the shell's own
    // streams (questions and messages go there), `in` and `out` the
    // command's, which a typed line may redirect. False ends the
    // interactive loop.
    virtual bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
                     const argv& args) = 0;
    // Whether the line begins with the name, or with the beginning of it.
    // Reports where the match ended in the line and how many characters of
    // the name it took; the line is cut after the larger of the two.
    virtual bool match(const std::string& line, std::uint64_t& line_position, std::uint64_t& name_position) const;
    // Whether the command writes the file a redirection of its output names
    // itself (its output stream is then a named_output, redirection.h)
    // rather than into a file the shell opens.
    virtual bool private_output() const { return false; }
    // What help shows.
    virtual std::string help_name() const { return name_; }
    virtual std::string details() const { return details_; }
    virtual std::string example() const { return example_; }
    // Tab completion of a line that begins with this command: the rest of
    // the name; outside a token, what may come next (a required argument
    // first, then "options:" and the options' long names); inside one, an
    // argument's name or a piece of its value. `tab_count` is the number of
    // Tab presses in a row. Failures of value completers pass through.
    virtual completion complete(const std::string& line, int tab_count) const;
    // What in the line the command cannot take, in words, or nothing: an
    // option none of its arguments is named by, a word where it has no
    // positional argument, an argument given twice, a value outside an
    // argument's closed set. The shell asks before it runs the command, and
    // runs nothing when there is an answer: a mistyped option must not
    // silently run the command without it.
    virtual std::optional<std::string> misfit(const argv& line) const;

    shell& env() const { return env_; }
    // Evaluated now, against the shell's connection.
    bool available() const;
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    // In ascending position; equal positions keep the order given. (Sorted
    // when read: the members are not built yet when this base is.)
    std::vector<argument_base*> arguments() const;
    availability when() const { return when_; }

protected:
    // Arguments the command reads without listing them for help and
    // completion (the program's own "--help" switch, say).
    void accepts(argument_base& unlisted) { unlisted_.push_back(&unlisted); }
    // The command takes any number of positional words (a command name of
    // several words).
    void takes_words() { takes_words_ = true; }

    std::string details_;
    std::string example_;

private:
    shell& env_;
    std::string name_;
    std::string description_;
    std::vector<argument_base*> arguments_;
    std::vector<argument_base*> unlisted_;
    bool takes_words_ = false;
    availability when_;
    // A listing proposed a required argument: the next completion of a
    // token takes that argument's values (on a second Tab in a row) or
    // nothing, and lowers the flag.
    mutable bool required_proposed_ = false;
};

// The matcher itself. White space (as `whitespace` classifies it) before the
// name is skipped, and a run of it in the line stands for one blank of the
// name; a white-space character matches only the same character in the
// name. Matches when the line or the name is used up after at least one
// character of the name, on equal characters.
bool match_name(const std::locale& whitespace, const std::string& line, const std::string& name,
                std::uint64_t& line_position, std::uint64_t& name_position);

} // namespace orvane_admin
