#pragma once
// Asks a question at the terminal and reads a secret answer without
// showing it, with what a user of a terminal may do meanwhile: the window
// changes its size (the question and one mask character per character typed
// are shown again), ^Z and `fg` (the terminal is given back as it was while
// the process is stopped, and taken again with the question shown anew;
// SIGCONT alone shows it anew too), backspace (the last character goes),
// keys that send escape sequences (dropped), and ^C, SIGTERM, SIGHUP or
// SIGQUIT (the question ends without an answer, the terminal as it was).
// On a terminal without cursor control (TERM=dumb) only the question, the
// mask characters and backspaces are written. Nothing typed is ever shown.
//
// The process's signal handling for those signals is replaced while the
// question is asked and put back afterwards. Call from one thread, while no
// other thread reads the terminal.

#include <optional>
#include <string>
#include <string_view>

namespace trel {

struct hidden_answer {
    // The line typed up to Enter; none when the question ended without
    // one (a signal, the end of the input) or the input is no terminal.
    std::optional<std::string> text;
    // The signal that ended the question (SIGINT, SIGTERM, SIGHUP or
    // SIGQUIT); 0 when none did.
    int ended_by = 0;
};

// Writes `question` and a blank to `out` and reads the answer from `in`,
// a terminal. Not a terminal: no answer, nothing written.
hidden_answer hidden_prompt(std::string_view question, char mask = '*', int in = 0, int out = 1);

} // namespace trel
