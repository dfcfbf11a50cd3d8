#pragma once
// Answers read in the middle of a command: a password echoed as one '*' per
// character, a confirmation, or a one-key choice while output is paged. Only
// backspace and Enter edit; every other key of the key table is ignored.
//
// An answer is data only when it was completed: by Enter, or by a first
// character from `accept`. An interrupt (^C), the end of the input, a
// wake-up from a signal or the shell quitting end the question with an
// incomplete answer whose text is empty, so a caller can never take an
// aborted password prompt for an empty password, nor a termination for a
// "yes". A stop and continue (^Z, fg) and a window that changes its size
// end nothing: the question and what was typed (as '*' when hidden) are
// shown again, and the answer goes on. Such a question's row is then ended like an answered one (wiped
// with `erase`, else by a new line); a quit leaves it as it is, as the shell
// has already ended the row for its message. The answer's characters live in
// a `password`, wiped when released.

#include "shell/terminal/key_input.h"
#include "shell/terminal/password.h"

#include <cstddef>
#include <functional>
#include <string>

namespace orvane_admin {

struct answer {
    enum class ending {
        entered,     // Enter pressed
        accepted,    // the first character was one of `accept`
        interrupted, // a signal cut the read short
        input_ended, // no more input will come
        woken,       // the wake-up descriptor was signalled; its byte is left to the caller
        quitting,    // the shell is quitting
    };

    ending end = ending::input_ended;
    password text;

    bool complete() const { return end == ending::entered || end == ending::accepted; }
};

class hidden_input {
public:
    explicit hidden_input(key_input& input, char hide_char = '*');

    // Writes the question and a blank, then reads the answer, echoing
    // `hide_char` per character when `hide` is true and the character
    // itself otherwise. With `erase`, the row is wiped when the answer is
    // complete; otherwise Enter moves to the next line.
    answer hidden(const std::string& question, bool hide, bool erase, const std::string& accept);

    // hidden() with the typed characters shown.
    answer get_answer(const std::string& question, bool erase, const std::string& accept);

    char hide_char() const { return hide_char_; }
    // The terminal's width in columns, for wiping a question that wraps
    // over several rows; 80 without one.
    void columns(std::function<int()> width) { width_ = std::move(width); }
    // A terminal that knows no cursor control: a character is taken back
    // with backspace, blank, backspace, a wiped row is overwritten with
    // blanks, and nothing else but the question and the echo is written.
    void plain(bool on) { plain_ = on; }

private:
    // Wipes the rows the question and its answer take; the cursor ends at
    // the start of the first.
    void wipe();
    // The terminal's width now.
    std::size_t width() const;
    // Takes the wake-up after a stop or a resize: the question and the
    // answer are shown again (`show` writes them), on the cursor's row when
    // they fit one row before and after, else on a row of their own below.
    // False for any other wake-up, which ends the question.
    template <class Show>
    bool follow_terminal(const Show& show);

    answer finish(answer result, bool erase, int last_byte);
    // Ends a question that got no answer.
    answer aborted(answer::ending end, bool erase);

    key_input& input_;
    std::ostream& out_;
    shell_flags& flags_;
    char hide_char_;
    std::function<int()> width_;
    // Columns the question and the answer shown take, and the width they
    // were shown at.
    std::size_t shown_ = 0;
    std::size_t shown_width_ = 80;
    bool plain_ = false;
};

} // namespace orvane_admin
