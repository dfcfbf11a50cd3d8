#pragma once
// The interactive line editor: reads keys (see key_sequences.h) while the
// terminal is in character mode without echo, edits one line, echoes and
// redraws it with ANSI cursor sequences, and walks the history.
//
// The line is edited in UTF-8 characters: a character is inserted, passed
// over and deleted whole, and takes its own width on the screen. The prompt
// and the line wrap over as many rows as they need (see line_display.h);
// every cursor position is computed from what was written, so the terminal
// is never asked where the cursor is and keys typed or pasted ahead are
// never taken for a position reply. The line holds printable characters
// only: keys the editor does not know are dropped, and a byte that makes no
// character is put in as '?', so neither the command nor the history ever
// gets a control character or a broken character.
//
// Tab and NUL ask for completion. With a completer installed, the editor
// calls it, inserts the text it answers at the cursor, hands its candidates
// to the lister and goes on reading; without one, getline returns
// completion_requested and the next call goes on with the same line.

#include "shell/terminal/command_history.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/key_sequences.h"
#include "shell/terminal/line_display.h"
#include "shell/terminal/shell_flags.h"
#include "shell/terminal/utf8_text.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orvane_admin {

enum class getline_result : int {
    line_ready = 0,           // Enter finished the line (or a signal cut the read short)
    completion_requested = 1, // Tab or NUL, and no completer installed
    input_ended = 2,          // the input ended: no more lines will come
    woken = 3,                // the wake-up descriptor was signalled; its byte is left to the caller
    quit_seen = 4,            // `done` was found set after a read
};

// What a completer answers: the text to insert at the cursor, then the
// candidates to list.
using completion = std::pair<std::string, std::vector<std::string>>;

class line_editor {
public:
    using completer = std::function<completion(const std::string& line, std::size_t cursor, std::size_t tab_count)>;
    using lister = std::function<void(const std::vector<std::string>& candidates)>;
    // The terminal's width in columns and height in rows, asked before
    // each key.
    using width_source = std::function<int()>;
    using height_source = std::function<int()>;

    // Characters that end a word for the word moves, besides white space.
    static constexpr const char* jump_stops = "<>(),{}";

    // Without a width source the terminal is taken to be 80 columns wide;
    // without a height source the line may take any number of rows.
    line_editor(key_input& input, command_history& history, width_source columns = {}, height_source rows = {});

    // Starts a new line after the given prompt: clears the interrupt flag,
    // empties the line, writes the prompt, erases the rest of the row and
    // puts the cursor where typing begins.
    void begin_line(const std::string& prompt);

    // Edits the line until it is finished or the input says otherwise. A
    // call after completion_requested or woken goes on with the same line.
    getline_result getline();

    // Inserts text at the cursor and shows it (the rest of the line moves
    // right on the screen too). Control characters go in as '?'.
    void complete(const std::string& text);

    // Empties the line (an interrupt throws away what was typed); writes nothing.
    void clear_line();

    // Moves the cursor past the end of the line shown and erases what was
    // listed below it, so that what is written next follows the line. The
    // line is no longer shown as edited: a begin_line or a redisplay comes
    // before the next getline. Does nothing when no line is shown. A line
    // taller than the window is written out whole first, unless `whole` is
    // false (a line thrown away: only what the window shows of it stays).
    void leave_line(bool whole = true);
    // Shows the prompt and the line again from the start of the current
    // row, with the cursor where it was in the line.
    void redisplay();
    // The prompt the next redisplay shows (the connection it tells of was
    // lost meanwhile).
    void change_prompt(const std::string& prompt) { prompt_ = prompt; }
    // Writes on the rows below the line shown (see line_display::show_below)
    // and brings the cursor back into the line; meanwhile the prompt and the
    // line take at most `keep` rows (0: as many as the window has).
    void show_below(const std::function<std::size_t(std::ostream&)>& write, std::size_t keep = 0);
    // Rows the prompt and the line take, as if the window had rows enough
    // (a line taller than the window is shown in a view of it).
    std::size_t rows() const { return display_.rows(line_); }

    // After the window changed its size: a line shown at another width, or
    // one that no longer fits the window's height as it is shown, is drawn
    // anew below what is shown.
    void follow_window() { follow_width(); }

    void set_completer(completer on_tab, lister on_candidates = {});

    const std::string& line() const { return line_; }
    // Byte offset in the line, always at a character boundary.
    std::size_t cursor() const { return cursor_; }
    // 1-based column of the line's first character.
    std::size_t input_column() const { return input_column_; }
    std::size_t history_position() const { return history_position_; }
    std::size_t tab_count() const { return tab_count_; }
    key_action last_key() const { return last_key_; }

private:
    // Ends the line on the last byte read; the outcome of getline.
    getline_result end_line();
    // Reads one key; false with `stop` set when the read ended the call.
    bool read_key(key_matcher::outcome& kind, key_action& action, unsigned char& byte, getline_result& stop);
    // The outcome of a read that brought no byte.
    getline_result no_byte(key_input::status what);
    void act(key_action action);
    // Takes a typed byte into the character being put together.
    void take_byte(unsigned char byte);
    // Puts a '?' in for a character begun and broken off by a key.
    void break_character();
    void insert(const std::string& text);
    void backspace();
    // Takes the bytes from `from` to `to` out of the line; the cursor goes to `from`.
    void remove(std::size_t from, std::size_t to);
    void show_history_entry();
    // The start of the character shown before / after the one at `at`: a
    // character and the combining marks on it are passed over together.
    std::size_t preceding_char(std::size_t at) const;
    std::size_t following_char(std::size_t at) const;
    void word_left();
    void word_right();
    void request_completion();
    std::size_t width() const;
    // The window's rows; 0 when not known.
    std::size_t height() const;
    // A window that changed its width, or its height where the line's rows
    // depend on it, gets the prompt and the line anew.
    void follow_width();

    key_input& input_;
    std::ostream& out_;
    shell_flags& flags_;
    command_history& history_;
    width_source columns_;
    height_source rows_;
    line_display display_;
    utf8_assembler typed_;
    std::string prompt_;
    // A line is shown and edited (from begin_line to its end or leave_line).
    bool shown_ = false;
    std::string line_;
    std::size_t cursor_ = 0;
    std::size_t input_column_ = 1;
    std::size_t history_position_ = 0;
    std::size_t tab_count_ = 0;
    key_action last_key_ = key_action::insert_char;
    int last_byte_ = -1;
    completer completer_;
    lister lister_;
};

} // namespace orvane_admin
