#pragma once
// Holds the terminal in character mode without echo for its own lifetime:
// the settings come back however the scope is left, by return or exception.

#include "shell/terminal/shell_interface.h"

namespace orvane_admin {

class terminal_mode_guard {
public:
    explicit terminal_mode_guard(shell_interface& terminal)
        : terminal_(terminal), entered_(terminal.enter_nonecho_mode())
    {
    }
    ~terminal_mode_guard()
    {
        if (entered_)
            terminal_.leave_nonecho_mode();
    }
    terminal_mode_guard(const terminal_mode_guard&) = delete;
    terminal_mode_guard& operator=(const terminal_mode_guard&) = delete;

    // Whether the terminal was switched (false when the input is no terminal).
    bool entered() const { return entered_; }

private:
    shell_interface& terminal_;
    bool entered_;
};

} // namespace orvane_admin
