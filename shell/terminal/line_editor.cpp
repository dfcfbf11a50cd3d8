#include "shell/terminal/line_editor.h"

#include <cctype>
#include <cstring>

namespace orvane_admin {

namespace {

bool word_stop(char c)
{
    if (std::isspace(static_cast<unsigned char>(c)))
        return true;
    return c != '\0' && std::strchr(line_editor::jump_stops, c) != nullptr;
}

} // namespace

line_editor::line_editor(key_input& input, command_history& history)
    : input_(input), out_(input.out()), flags_(input.flags()), history_(history)
{
}

void line_editor::begin_line(const std::string& prompt)
{
    flags_.interrupt_flag.store(false);
    line_.clear();
    cursor_ = 0;
    out_ << prompt << "\033[0K";
    input_column_ = prompt.size() + 1;
    move_to(input_column_);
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
        const bool tab = kind == key_matcher::outcome::key && action == key_action::tab_key;
        if (tab)
            tab_count_ = last_key_ == key_action::tab_key ? tab_count_ + 1 : 1;
        else
            tab_count_ = 0;
        last_key_ = kind == key_matcher::outcome::key ? action : key_action::insert_char;
        if (kind == key_matcher::outcome::ordinary) {
            insert(byte);
            continue;
        }
        switch (action) {
        case key_action::tab_key:
        case key_action::nul_key:
            if (completer_) {
                request_completion();
                continue;
            }
            return end_line();
        case key_action::line_feed:
        case key_action::carriage_return:
            return end_line();
        default:
            act(action, byte);
        }
    }
}

bool line_editor::read_key(key_matcher::outcome& kind, key_action& action, unsigned char& byte,
                           getline_result& stop)
{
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
    if (last_byte_ == '\n' || last_byte_ == '\r')
        out_ << '\n';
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

void line_editor::act(key_action action, unsigned char byte)
{
    switch (action) {
    case key_action::insert_char:
        insert(byte);
        break;
    case key_action::backspace:
        backspace();
        break;
    case key_action::kill_to_end:
        line_.erase(cursor_);
        out_ << "\033[0K";
        break;
    case key_action::cursor_left:
        if (cursor_ > 0) {
            --cursor_;
            out_ << "\033[1D";
        }
        break;
    case key_action::cursor_right:
        if (cursor_ < line_.size()) {
            ++cursor_;
            out_ << "\033[1C";
        }
        break;
    case key_action::history_previous:
        if (history_position_ > 0) {
            --history_position_;
            show_history_entry();
        }
        break;
    case key_action::history_next:
        if (history_position_ + 1 < history_.size()) {
            ++history_position_;
            show_history_entry();
        } else if (history_position_ + 1 == history_.size()) {
            // Past the newest entry: an empty line (what was typed before
            // browsing is not kept).
            history_position_ = history_.size();
            move_to(input_column_);
            line_.clear();
            out_ << "\033[0K";
            cursor_ = 0;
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
        move_to(input_column_ + cursor_);
        break;
    case key_action::line_end:
        cursor_ = line_.size();
        move_to(input_column_ + cursor_);
        break;
    default:
        break;
    }
}

void line_editor::insert(unsigned char byte)
{
    line_.insert(cursor_, 1, static_cast<char>(byte));
    ++cursor_;
    out_ << static_cast<char>(byte);
    const std::size_t column = input_column_ + cursor_;
    if (cursor_ < line_.size())
        out_.write(line_.data() + cursor_, static_cast<std::streamsize>(line_.size() - cursor_));
    // The blank wipes nothing at the end of the line but keeps the redraw
    // the same everywhere.
    out_ << ' ';
    move_to(column);
    history_position_ = history_.size();
}

void line_editor::backspace()
{
    if (cursor_ == 0)
        return;
    --cursor_;
    line_.erase(cursor_, 1);
    out_ << "\033[1D";
    const std::size_t column = input_column_ + cursor_;
    if (!line_.empty())
        out_.write(line_.data() + cursor_, static_cast<std::streamsize>(line_.size() - cursor_));
    // The blank wipes the character left over at the old end.
    out_ << ' ';
    move_to(column);
}

void line_editor::show_history_entry()
{
    move_to(input_column_);
    line_ = history_[history_position_];
    out_ << line_;
    cursor_ = line_.size();
    out_ << "\033[0K";
}

void line_editor::word_left()
{
    while (cursor_ > 0 && word_stop(line_[cursor_ - 1]))
        --cursor_;
    while (cursor_ > 0 && !word_stop(line_[cursor_ - 1]))
        --cursor_;
    move_to(input_column_ + cursor_);
}

void line_editor::word_right()
{
    if (cursor_ < line_.size())
        ++cursor_;
    while (cursor_ < line_.size() && !word_stop(line_[cursor_]))
        ++cursor_;
    while (cursor_ < line_.size() && word_stop(line_[cursor_]))
        ++cursor_;
    move_to(input_column_ + cursor_);
}

void line_editor::move_to(std::size_t column) { out_ << "\033[" << column << 'G'; }

void line_editor::complete(const std::string& text)
{
    line_.insert(cursor_, text);
    out_ << text;
    cursor_ += text.size();
    if (cursor_ < line_.size()) {
        // What followed the cursor moves right on the screen as in the line.
        out_.write(line_.data() + cursor_, static_cast<std::streamsize>(line_.size() - cursor_));
        move_to(input_column_ + cursor_);
    }
}

void line_editor::request_completion()
{
    completion answer = completer_(line_, cursor_, tab_count_);
    complete(answer.first);
    if (lister_)
        lister_(answer.second);
}

} // namespace orvane_admin
