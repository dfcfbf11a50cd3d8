#pragma once
// The shell's terminal on ANSI (ECMA-48) cursor sequences and the POSIX
// terminal settings. Escape sequences go to an output stream; the settings,
// the cursor position reply and the window size are read from descriptors,
// standard input and output unless others are given (a pseudo-terminal in
// the tests).

#include "shell/terminal/shell_interface.h"

#include <deque>
#include <ostream>

#include <termios.h>

namespace orvane_admin {

class shell_interface_macosx : public shell_interface {
public:
    explicit shell_interface_macosx(std::ostream& out, int input_fd = 0, int output_fd = 1);
    // Restores nothing: putting settings back is leave_nonecho_mode's job
    // (terminal_mode_guard pairs the two).
    ~shell_interface_macosx() override = default;

    void clr_endl() override;
    void move_up() override;
    void move_to_col(int column) override;
    // Flushes the request, then waits at most 200 ms and reads at most 32
    // bytes for the reply.
    std::pair<int, int> get_pos() override;
    bool enter_nonecho_mode() override;
    bool leave_nonecho_mode() override;
    int width() override;
    int height() override;

private:
    std::ostream& out;
    int input_fd;
    int output_fd;
    std::deque<termios> saved_modes;
};

} // namespace orvane_admin
