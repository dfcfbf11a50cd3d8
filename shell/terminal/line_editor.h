#pragma once
// The interactive line editor: reads keys (see key_sequences.h) while the
// terminal is in character mode without echo, edits one line, echoes and
// redraws it with ANSI cursor sequences, and walks the history.
//
// The editor assumes the prompt and the line fit on one row, one column per
// byte: it computes every cursor column from what it wrote and never asks the
// terminal where the cursor is, so keys typed or pasted ahead are never taken
// for a position reply.
//
// Tab and NUL ask for completion. With a completer installed, the editor
// calls it, inserts the text it answers at the cursor, hands its candidates
// to the lister and goes on reading; without one, getline returns
// completion_requested and the next call goes on with the same line.

#include "shell/terminal/command_history.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/key_sequences.h"
#include "shell/terminal/shell_flags.h"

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

    // Characters that end a word for the word moves, besides white space.
    static constexpr const char* jump_stops = "<>(),{}";

    line_editor(key_input& input, command_history& history);

    // Starts a new line after the given prompt: clears the interrupt flag,
    // empties the line, writes the prompt, erases the rest of the row and
    // puts the cursor where typing begins.
    void begin_line(const std::string& prompt);

    // Edits the line until it is finished or the input says otherwise. A
    // call after completion_requested or woken goes on with the same line.
    getline_result getline();

    // Inserts text at the cursor and shows it (the rest of the line moves
    // right on the screen too).
    void complete(const std::string& text);

    // Empties the line (an interrupt throws away what was typed); writes nothing.
    void clear_line();

    void set_completer(completer on_tab, lister on_candidates = {});

    const std::string& line() const { return line_; }
    std::size_t cursor() const { return cursor_; }
    // 1-based column of the line's first character.
    std::size_t input_column() const { return input_column_; }
    std::size_t history_position() const { return history_position_; }
    std::size_t tab_count() const { return tab_count_; }
    // The listing starts over from its first page when it ran past its end.
    void tab_count(std::size_t count) { tab_count_ = count; }
    key_action last_key() const { return last_key_; }

private:
    // Ends the line on the last byte read; the outcome of getline.
    getline_result end_line();
    // Reads one key; false with `stop` set when the read ended the call.
    bool read_key(key_matcher::outcome& kind, key_action& action, unsigned char& byte, getline_result& stop);
    // The outcome of a read that brought no byte.
    getline_result no_byte(key_input::status what);
    void act(key_action action, unsigned char byte);
    void insert(unsigned char byte);
    void backspace();
    void show_history_entry();
    void word_left();
    void word_right();
    void move_to(std::size_t column);
    void request_completion();

    key_input& input_;
    std::ostream& out_;
    shell_flags& flags_;
    command_history& history_;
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
