/*
 * Edits a line of input key by key and shows the changes through a line_display. getline() loops:
 * read_key() gathers bytes into one key, follow_width() adapts to a resized window, then ordinary
 * bytes go to take_byte() and keys to act(), end_line() or the completer. Edits change line_ and
 * cursor_ first and then tell the display the first byte to draw again; moves of the cursor alone
 * go through place(). begin_line() empties the line and shows the prompt, while getline() keeps
 * what line_ holds, so a call after a wakeup or a completion request goes on with the same text.
 */
#include "shell/terminal/line_editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvane_admin {

namespace {

constexpr int default_width = 80;

// Whether the character at `at` ends a word: white space or a word stop
// (both ASCII; no other character is one).
bool word_stop(const std::string& line, std::size_t at)
{
    const auto c = static_cast<unsigned char>(line[at]);
    if (c >= 0x80)
        return false;
    if (std::isspace(c))
        return true;
    // std::strchr also finds the terminating NUL, so a zero byte would count as a stop without the
    // first test.
    return c != '\0' && std::strchr(line_editor::jump_stops, c) != nullptr;
}

} // namespace

line_editor::line_editor(key_input& input, command_history& history, width_source columns, height_source rows)
    : input_(input), out_(input.out()), flags_(input.flags()), history_(history), columns_(std::move(columns)),
      rows_(std::move(rows)), display_(out_)
{
}

std::size_t line_editor::width() const
{
    const int columns = columns_ ? columns_() : default_width;
    return static_cast<std::size_t>(std::max(columns, 1));
}

std::size_t line_editor::height() const { return rows_ ? static_cast<std::size_t>(std::max(rows_(), 0)) : 0; }

void line_editor::begin_line(const std::string& prompt)
{
    flags_.interrupt_flag.store(false);
    line_.clear();
    cursor_ = 0;
    typed_.abandon();
    prompt_ = prompt;
    display_.start(prompt_, width(), height());
    input_column_ = display_.line_start().column + 1;
    shown_ = true;
}

void line_editor::redisplay()
{
    display_.start(prompt_, width(), height());
    display_.draw(line_, cursor_);
    input_column_ = display_.line_start().column + 1;
    shown_ = true;
}

void line_editor::leave_line(bool whole)
{
    if (!shown_)
        return;
    display_.leave(line_, whole);
    shown_ = false;
}

void line_editor::show_below(const std::function<std::size_t(std::ostream&)>& write, std::size_t keep)
{
    if (shown_)
        display_.show_below(line_, cursor_, write, keep);
}

void line_editor::follow_width()
{
    if (!shown_)
        return;
    const std::size_t rows = height();
    const std::size_t taken = display_.rows(line_);
    // The height matters only to a line taller than the window, before or now.
    const bool height_matters = rows != display_.height() &&
                                ((rows != 0 && taken > rows) || (display_.height() != 0 && taken > display_.height()));
    if (width() == display_.width() && !height_matters)
        return;
    // A prompt and line that fit one row before and after stay on their
    // row, drawn again in place.
    const std::size_t columns = display_width(printable(prompt_)) + display_width(line_);
    // Strictly less, because the cursor needs a column after the text: a prompt of 2 and a line of
    // 77 fit a width of 80, while a line of 78 would put the cursor on a second row.
    if (taken == 1 && columns < width() && (rows == 0 || rows > 1)) {
        out_ << '\r';
        redisplay();
        return;
    }
    // The terminal may have rewrapped the rows or not: the line goes on
    // anew below what is shown.
    display_.leave(line_, false);
    // leave() has to come before redisplay(): it finds the end of the shown rows with the old
    // width, which start() replaces.
    out_ << "\r\n";
    redisplay();
}

void line_editor::set_completer(completer on_tab, lister on_candidates)
{
    completer_ = std::move(on_tab);
    lister_ = std::move(on_candidates);
}

void line_editor::clear_line()
{
    line_.clear();
    cursor_ = 0;
    typed_.abandon();
}

getline_result line_editor::getline()
{
    history_position_ = history_.size();
    for (;;) {
        if (flags_.done.load())
            return end_line();
        key_matcher::outcome kind{};
        key_action action{};
        unsigned char byte = 0;
        getline_result stop{};
        if (!read_key(kind, action, byte, stop)) {
            out_.flush();
            return stop;
        }
        // Done after the wait for a key, during which the window may have changed, and before the
        // key alters line_, since the display's kept layout describes the line as drawn.
        follow_width();
        const bool tab = kind == key_matcher::outcome::key && action == key_action::tab_key;
        if (tab)
            tab_count_ = last_key_ == key_action::tab_key ? tab_count_ + 1 : 1;
        else
            tab_count_ = 0;
        last_key_ = kind == key_matcher::outcome::key ? action : key_action::insert_char;
        if (kind == key_matcher::outcome::ordinary) {
            take_byte(byte);
            continue;
        }
        // Comes before the key acts, so that the '?' for a broken character goes in where it was
        // typed and not where the key moves the cursor.
        break_character();
        if (kind == key_matcher::outcome::dropped)
            continue;
        switch (action) {
        case key_action::tab_key:
        case key_action::nul_key:
            // With a completer the work is done here and the loop goes on; without one end_line()
            // hands the request to the caller, judging by last_byte_.
            if (completer_) {
                request_completion();
                continue;
            }
            return end_line();
        case key_action::line_feed:
        case key_action::carriage_return:
            return end_line();
        case key_action::delete_or_end:
            if (line_.empty()) {
                // As at the end of input: the shell ends.
                flags_.interrupt_flag.store(true);
                tab_count_ = 0;
                out_.flush();
                return getline_result::input_ended;
            }
            act(key_action::delete_char);
            break;
        default:
            act(action);
        }
    }
}

bool line_editor::read_key(key_matcher::outcome& kind, key_action& action, unsigned char& byte,
                           getline_result& stop)
{
    // A new matcher for each call: when reading stops within a sequence, the bytes held so far are
    // lost with it.
    key_matcher matcher;
    for (;;) {
        const key_input::result r = input_.read();
        if (r.what != key_input::status::byte) {
            stop = no_byte(r.what);
            return false;
        }
        flags_.interrupt_count = 0;
        last_byte_ = r.byte;
        kind = matcher.feed(r.byte);
        if (kind == key_matcher::outcome::need_more)
            continue;
        action = matcher.action();
        byte = matcher.character();
        return true;
    }
}

getline_result line_editor::no_byte(key_input::status what)
{
    tab_count_ = 0;
    switch (what) {
    case key_input::status::ended:
        flags_.interrupt_flag.store(true);
        return getline_result::input_ended;
    // Returns line_ready as a finished line does, so interrupt_flag is what tells the two apart.
    // end_line() is not run, and the line does not enter the history.
    case key_input::status::interrupted:
        flags_.interrupt_flag.store(true);
        return getline_result::line_ready;
    case key_input::status::woken:
        return getline_result::woken;
    default:
        return getline_result::quit_seen;
    }
}

getline_result line_editor::end_line()
{
    if (last_byte_ == '\n' || last_byte_ == '\r') {
        if (shown_) {
            // Output goes below the whole line, wherever the cursor was in it.
            display_.leave(line_);
            shown_ = false;
            // With 80 columns, a prompt of 2 and a line of 78 end at row 1, column 0, already a
            // fresh row. Row 0, column 0 is an empty prompt with an empty line, which still needs
            // its newline.
            const line_display::position at = display_.at();
            // A line that filled its last row left the cursor on a fresh row.
            if (at.column != 0 || at.row == 0)
                out_ << '\n';
        } else {
            out_ << '\n';
        }
    }
    // A completion request returns before the history is touched: the line is not finished.
    if (last_byte_ == 0 || last_byte_ == '\t') {
        out_.flush();
        return getline_result::completion_requested;
    }
    if (!line_.empty())
        history_.make_history(line_);
    tab_count_ = 0;
    out_.flush();
    return getline_result::line_ready;
}

void line_editor::take_byte(unsigned char byte)
{
    take_typed_byte(typed_, byte, [this](const std::string& text) { insert(text); });
}

void line_editor::break_character()
{
    if (typed_.abandon())
        insert("?");
}

void line_editor::act(key_action action)
{
    switch (action) {
    case key_action::backspace:
        backspace();
        break;
    case key_action::kill_to_end:
        remove(cursor_, line_.size());
        break;
    case key_action::kill_to_start:
        remove(0, cursor_);
        break;
    case key_action::kill_word_before: {
        // As readline's: the blanks before the cursor, then the word.
        std::size_t from = cursor_;
        // Just space and tab count here, not the stops of word_stop(). In "ls foo  " with the
        // cursor at 8 the blanks take `from` to 6 and the word to 3, leaving "ls ".
        const auto blank = [&](std::size_t at) { return line_[at] == ' ' || line_[at] == '\t'; };
        while (from > 0 && blank(previous_char(line_, from)))
            from = previous_char(line_, from);
        while (from > 0 && !blank(previous_char(line_, from)))
            from = previous_char(line_, from);
        remove(from, cursor_);
        break;
    }
    case key_action::delete_char:
        if (cursor_ < line_.size())
            remove(cursor_, following_char(cursor_));
        break;
    case key_action::cursor_left:
        if (cursor_ > 0) {
            cursor_ = preceding_char(cursor_);
            display_.place(line_, cursor_);
        }
        break;
    case key_action::cursor_right:
        if (cursor_ < line_.size()) {
            cursor_ = following_char(cursor_);
            display_.place(line_, cursor_);
        }
        break;
    case key_action::history_previous:
        if (history_position_ > 0) {
            --history_position_;
            show_history_entry();
        }
        break;
    case key_action::history_next:
        // With 3 entries, position 3 means none is shown. From 2, the newest, this key gives an
        // empty line and position 3; pressed again at 3, neither branch holds and the line stays.
        if (history_position_ + 1 < history_.size()) {
            ++history_position_;
            show_history_entry();
        } else if (history_position_ + 1 == history_.size()) {
            // Past the newest entry: an empty line (what was typed before
            // browsing is not kept).
            history_position_ = history_.size();
            line_.clear();
            cursor_ = 0;
            display_.redraw(line_, 0, cursor_);
        }
        break;
    case key_action::word_left:
        word_left();
        break;
    case key_action::word_right:
        word_right();
        break;
    case key_action::line_start:
        cursor_ = 0;
        display_.place(line_, cursor_);
        break;
    case key_action::line_end:
        cursor_ = line_.size();
        display_.place(line_, cursor_);
        break;
    default:
        break;
    }
}

namespace {

// Whether the character at `at` takes no column (a combining mark).
bool no_column(const std::string& line, std::size_t at)
{
    char32_t code = 0;
    return at < line.size() && decode_utf8(std::string_view(line).substr(at), code) > 0 && char_width(code) == 0;
}

} // namespace

std::size_t line_editor::preceding_char(std::size_t at) const
{
    // A combining mark goes with the character it sits on: one press.
    at = previous_char(line_, at);
    // For an 'e' at byte 0 with a two-byte mark at 1, a press from 3 goes to 1 and on to 0.
    while (at > 0 && no_column(line_, at))
        at = previous_char(line_, at);
    return at;
}

std::size_t line_editor::following_char(std::size_t at) const
{
    at = next_char(line_, at);
    while (at < line_.size() && no_column(line_, at))
        at = next_char(line_, at);
    return at;
}

void line_editor::insert(const std::string& text)
{
    const std::size_t from = cursor_;
    line_.insert(cursor_, text);
    cursor_ += text.size();
    display_.redraw(line_, from, cursor_);
    // Typing ends the browsing: the next history_previous starts again at the newest entry.
    history_position_ = history_.size();
}

void line_editor::backspace()
{
    // Takes one character and not a whole group as Delete does through following_char(), so a mark
    // goes alone and the character under it stays.
    if (cursor_ > 0)
        remove(previous_char(line_, cursor_), cursor_);
}

void line_editor::remove(std::size_t from, std::size_t to)
{
    // A combining mark taken away changes the character before it on the
    // screen: that one is drawn again.
    char32_t code = 0;
    std::size_t changed = from;
    if (from < to && decode_utf8(std::string_view(line_).substr(from, to - from), code) > 0 && char_width(code) == 0)
        changed = previous_char(line_, from);
    line_.erase(from, to - from);
    cursor_ = from;
    display_.redraw(line_, changed, cursor_);
}

// Puts a copy in line_, so editing it does not alter the history. history_position_ has to be
// below history_.size(), which act() sees to before it calls.
void line_editor::show_history_entry()
{
    // An entry of an older file may hold what the editor never puts in a line.
    line_ = printable(history_[history_position_]);
    cursor_ = line_.size();
    display_.redraw(line_, 0, cursor_);
}

void line_editor::word_left()
{
    // From the end of "cat  foo  " the first loop goes from 10 to 8 and the second to 5, the start
    // of "foo".
    auto before = [&] { return previous_char(line_, cursor_); };
    while (cursor_ > 0 && word_stop(line_, before()))
        cursor_ = before();
    while (cursor_ > 0 && !word_stop(line_, before()))
        cursor_ = before();
    display_.place(line_, cursor_);
}

void line_editor::word_right()
{
    if (cursor_ < line_.size())
        cursor_ = next_char(line_, cursor_);
    while (cursor_ < line_.size() && !word_stop(line_, cursor_))
        cursor_ = next_char(line_, cursor_);
    while (cursor_ < line_.size() && word_stop(line_, cursor_))
        cursor_ = next_char(line_, cursor_);
    display_.place(line_, cursor_);
}

void line_editor::complete(const std::string& text)
{
    const std::string shown = printable(text);
    // Returning early also leaves a listing on the screen, which redraw() would erase.
    if (shown.empty())
        return;
    const std::size_t from = cursor_;
    line_.insert(cursor_, shown);
    cursor_ += shown.size();
    display_.redraw(line_, from, cursor_);
}

void line_editor::request_completion()
{
    completion answer = completer_(line_, cursor_, tab_count_);
    // The text goes in before the candidates are listed: its redraw would erase rows a lister had
    // written with show_below().
    complete(answer.first);
    if (lister_)
        lister_(answer.second);
}

} // namespace orvane_admin
