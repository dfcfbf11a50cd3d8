/*
 * Edits a line whose cursor stays at its end, so the screen changes only by adding text or rubbing
 * it out from the right. getline reads bytes in a loop and feeds them to the key matcher; ordinary
 * ones go through the UTF-8 assembler to insert, and keys are acted on at once. The line and any
 * half-read key or character outlive a call, so getline can go on after a wake-up, and begin_line
 * has to come before each new line.
 */
#include "shell/terminal/plain_editor.h"

#include <algorithm>

namespace orvane_admin {

plain_editor::plain_editor(key_input& input, command_history& history)
    : input_(input), out_(input.out()), flags_(input.flags()), history_(history)
{
}

void plain_editor::begin_line(const std::string& prompt)
{
    flags_.interrupt_flag.store(false);
    prompt_ = printable(prompt);
    clear_line();
    out_ << prompt_;
}

void plain_editor::redisplay() { out_ << '\r' << prompt_ << line_; }

void plain_editor::clear_line()
{
    line_.clear();
    // A key sequence or character left half read must not run into the next line.
    keys_.reset();
    typed_.abandon();
}

void plain_editor::insert(const std::string& character)
{
    line_ += character;
    out_ << character;
}

void plain_editor::take_back()
{
    if (line_.empty())
        return;
    std::size_t at = previous_char(line_, line_.size());
    // A combining mark goes with the character it sits on.
    char32_t code = 0;
    // With "e" and a two-byte combining accent, at goes from 3 to 1, then to 0, and both are
    // erased as one column.
    while (at > 0 && decode_utf8(std::string_view(line_).substr(at), code) > 0 && char_width(code) == 0)
        at = previous_char(line_, at);
    // Measured before the erase; a character two columns wide needs two rub-outs.
    const std::size_t columns = display_width(std::string_view(line_).substr(at));
    line_.erase(at);
    for (std::size_t i = 0; i < columns; ++i)
        out_ << "\b \b";
}

getline_result plain_editor::getline()
{
    for (;;) {
        if (flags_.done.load())
            return getline_result::quit_seen;
        const key_input::result r = input_.read();
        switch (r.what) {
        case key_input::status::byte:
            break;
        case key_input::status::ended:
            flags_.interrupt_flag.store(true);
            out_.flush();
            return getline_result::input_ended;
        case key_input::status::interrupted:
            // The caller gets line_ready as after Enter, but the flag is set and the line is not
            // put in the history.
            flags_.interrupt_flag.store(true);
            out_.flush();
            return getline_result::line_ready;
        case key_input::status::woken:
            out_.flush();
            return getline_result::woken;
        case key_input::status::quitting:
            out_.flush();
            return getline_result::quit_seen;
        }
        flags_.interrupt_count = 0;
        const key_matcher::outcome kind = keys_.feed(r.byte);
        if (kind == key_matcher::outcome::need_more)
            continue;
        if (kind == key_matcher::outcome::ordinary) {
            take_typed_byte(typed_, keys_.character(), [this](const std::string& text) { insert(text); });
            continue;
        }
        // A key breaks off a character begun.
        if (typed_.abandon())
            insert("?");
        if (kind != key_matcher::outcome::key)
            continue;
        switch (keys_.action()) {
        case key_action::line_feed:
        case key_action::carriage_return:
            out_ << '\n';
            out_.flush();
            if (!line_.empty())
                history_.make_history(line_);
            return getline_result::line_ready;
        case key_action::backspace:
            take_back();
            break;
        case key_action::kill_to_start:
            // Rubbed out piece by piece, as no erase sequence may be written here.
            while (!line_.empty())
                take_back();
            break;
        case key_action::delete_or_end:
            if (line_.empty()) {
                flags_.interrupt_flag.store(true);
                out_.flush();
                return getline_result::input_ended;
            }
            break;
        default:
            break;
        }
    }
}

} // namespace orvane_admin
