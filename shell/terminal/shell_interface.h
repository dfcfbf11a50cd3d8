#pragma once
// What the shell needs of a terminal beyond plain output: character-at-a-time
// input without echo, a few cursor moves, the cursor position and the window
// size. Nothing here flushes: callers write through the same stream and flush
// where they need to.

#include <utility>

namespace orvane_admin {

class shell_interface {
public:
    virtual ~shell_interface() = default;

    // Erases from the cursor to the end of the line.
    virtual void clr_endl() = 0;
    // Cursor one row up, same column.
    virtual void move_up() = 0;
    // Cursor to a 1-based column of the current row.
    virtual void move_to_col(int column) = 0;
    // (column, row) of the cursor as the terminal reports it, both 1-based;
    // (0, 0) when no usable reply came in time.
    virtual std::pair<int, int> get_pos() = 0;
    // Saves the input's settings and switches to non-canonical input without
    // echo; false when the input is no terminal or cannot be switched (then
    // nothing is saved). Calls nest: each true is matched by one leave.
    virtual bool enter_nonecho_mode() = 0;
    // Puts back the settings saved by the latest enter; false when none is saved.
    virtual bool leave_nonecho_mode() = 0;
    // Size of the window the output shows on; 80 x 24 when it cannot be read.
    virtual int width() = 0;
    virtual int height() = 0;
};

} // namespace orvane_admin
