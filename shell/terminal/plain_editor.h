#pragma once
// Editing a line on a terminal that knows no cursor control (TERM=dumb):
// the shell holds the terminal in character mode without echo, as it does
// any terminal, so that it sees every key; it echoes each typed character
// at the end of the line and takes the last one back with backspace, blank,
// backspace. Nothing but the prompt, the text, blanks, backspaces and new
// lines is ever written. Characters are put in and taken back whole (UTF-8,
// at their width); Ctrl-U takes the whole line back. Keys that move the
// cursor or walk the history, Tab and every sequence the key table lacks
// are dropped; Ctrl-D on an empty line ends the input, as the terminal's
// own line mode does.

#include <ostream>
#include <string>

#include "shell/terminal/command_history.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/line_editor.h"
#include "shell/terminal/utf8_text.h"

namespace orvane_admin {

class plain_editor {
public:
    plain_editor(key_input& input, command_history& history);

    // Writes the prompt (control characters shown as '?') and starts an
    // empty line after it.
    void begin_line(const std::string& prompt);
    // Edits the line until Enter (line_ready, the line recorded in the
    // history), the end of the input (input_ended), a wake-up (woken: its
    // byte is left to the caller; the next call goes on with the line) or
    // the shell quitting (quit_seen).
    getline_result getline();
    // Writes the prompt and the line again from the start of the row the
    // cursor is on (after a stop: where the outer shell left it).
    void redisplay();
    // Empties the line; writes nothing.
    void clear_line();

    const std::string& line() const { return line_; }

private:
    void insert(const std::string& character);
    // Takes the last character back, on the screen too.
    void take_back();

    key_input& input_;
    std::ostream& out_;
    shell_flags& flags_;
    command_history& history_;
    key_matcher keys_;
    utf8_assembler typed_;
    std::string prompt_;
    std::string line_;
};

} // namespace orvane_admin
