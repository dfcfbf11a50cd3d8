#pragma once
// Typed lines at a terminal: the terminal pieces the shell owns there, and
// the line reader that runs the line editor for the run loop. It shows a
// fresh prompt for each line, completes on Tab and lists the candidates
// below the line, erases that listing before a line runs, and reacts to
// the wake-ups of the signal handlers: ^C drops the line (and on an empty
// line counts towards ending the shell), SIGTERM and SIGQUIT end it at once,
// SIGCONT and SIGWINCH have the line shown anew. On a terminal that knows no
// cursor control it runs the plain editor instead, without completion.

#include <cstddef>
#include <iosfwd>
#include <string>

#include "shell/line_reader.h"
#include "shell/terminal/command_history.h"
#include "shell/terminal/hidden_input.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/line_editor.h"
#include "shell/terminal/plain_editor.h"
#include "shell/terminal/shell_interface_macosx.h"

namespace orvane_admin {

class shell;

struct shell_terminal {
    // The terminal on standard input; escape sequences and echo go to
    // `out`, and the window's size is asked of `size_fd`. A `dumb` one
    // knows no cursor control: lines are edited with the plain editor, and
    // questions show and take back characters as it does.
    shell_terminal(std::ostream& out, shell_flags& flags, int wake_fd, int size_fd, bool dumb);

    const bool dumb;
    shell_interface_macosx interface;
    command_history history;
    key_input keys;
    line_editor editor;
    plain_editor plain;
    hidden_input prompts;
};

class editor_line_reader : public line_reader {
public:
    editor_line_reader(shell& sh, shell_terminal& terminal);

    outcome getline(std::string& line) override;
    bool terminal() const override { return true; }

private:
    // Runs the editor (the line editor, or the plain one of a terminal
    // that knows no cursor control) until it has a line or the input ends.
    template <class Editor>
    outcome edit(Editor& editor, std::string& line);
    // Takes the wake-up bytes and reacts to the ^C waiting; whether any was.
    bool react_to_signals();
    completion on_tab(const std::string& line, std::size_t tab_count);
    void list(const std::vector<std::string>& texts);

    shell& shell_;
    shell_terminal& terminal_;
    bool listing_wanted_ = false;
    // What was listed last, and its page that a Tab right after shows.
    std::vector<std::string> listed_;
    std::size_t next_page_ = 0;
};

} // namespace orvane_admin
