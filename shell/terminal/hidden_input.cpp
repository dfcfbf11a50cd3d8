#include "shell/terminal/hidden_input.h"

#include "shell/terminal/key_sequences.h"
#include "shell/terminal/utf8_text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_admin {

hidden_input::hidden_input(key_input& input, char hide_char)
    : input_(input), out_(input.out()), flags_(input.flags()), hide_char_(hide_char)
{
}

answer hidden_input::get_answer(const std::string& question, bool erase, const std::string& accept)
{
    return hidden(question, false, erase, accept);
}

std::size_t hidden_input::width() const
{
    const int width = width_ ? width_() : 80;
    return width > 0 ? static_cast<std::size_t>(width) : 80;
}

void hidden_input::wipe()
{
    const std::size_t columns = width();
    // The cursor stands on the last row the text reached (a row filled to
    // its end keeps it there).
    const std::size_t up = shown_ > 0 ? (shown_ - 1) / columns : 0;
    if (plain_) {
        // Without cursor control only the row the cursor is on can be
        // blanked; a longer question is left, and what follows goes below.
        if (up == 0)
            out_ << '\r' << std::string(shown_, ' ') << '\r';
        else
            out_ << '\n';
    } else if (up == 0) {
        out_ << "\033[0G\033[0K";
    } else {
        out_ << "\033[" << up << "A\033[0G\033[0J";
    }
}

template <class Show>
bool hidden_input::follow_terminal(const Show& show)
{
    const auto ending = [this] { return flags_.interrupt_flag.load() || flags_.done.load(); };
    if (ending() || (!flags_.redraw.load() && !flags_.resized.load()))
        return false;
    input_.drain_wake();
    const bool continued = flags_.redraw.exchange(false);
    const bool resized = flags_.resized.exchange(false);
    // A ^C or an end that came meanwhile wins.
    if (ending())
        return false;
    const std::size_t now = width();
    if (continued) {
        // Back from a stop: the screen holds what the outer shell wrote,
        // and the cursor is at the start of a row.
        out_ << (plain_ ? "\r" : "\r\033[0K");
        show();
    } else if (resized && !plain_ && now != shown_width_) {
        // Fitting one row before and after, the row is still the cursor's;
        // otherwise the terminal may have rewrapped the rows or not, and
        // the question goes on anew below.
        if (shown_ < shown_width_ && shown_ < now)
            out_ << "\r\033[0K";
        else
            out_ << "\r\n";
        show();
    }
    shown_width_ = now;
    out_.flush();
    return true;
}

answer hidden_input::aborted(answer::ending end, bool erase)
{
    // The question's row is left as a finished one, so that what follows
    // (a message, the next prompt) starts on a row of its own.
    if (erase)
        wipe();
    else
        out_ << '\n';
    out_.flush();
    answer result;
    result.end = end;
    return result;
}

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Characters of a UTF-8 text: a byte that continues one is not counted.
std::size_t characters(std::string_view text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return n;
}

// The columns an answer takes, kept as bytes come and go: a long answer (a
// paste) costs what each key changes, not the answer's length at each key.
// The answer is counted in pieces: each character (a byte that begins one,
// and the bytes that continue it, at most four) takes the columns it takes
// alone; a hidden one one column per character.
class answer_columns {
public:
    explicit answer_columns(bool hide) : hide_(hide) {}

    std::size_t columns(std::string_view text) const { return settled_ + width(text.substr(tail_)); }

    // The answer grew by its last byte.
    void grew(std::string_view text)
    {
        const bool begins = !continuation(static_cast<unsigned char>(text.back()));
        if ((begins && text.size() - 1 > tail_) || text.size() - tail_ > 4)
            settle(text.substr(0, text.size() - 1));
    }
    // The answer was cut to `text`.
    void cut(std::string_view text)
    {
        while (!pieces_.empty() && tail_ > text.size()) {
            tail_ -= pieces_.back().bytes;
            settled_ -= pieces_.back().columns;
            pieces_.pop_back();
        }
    }

private:
    struct piece {
        std::size_t bytes;
        std::size_t columns;
    };
    std::size_t width(std::string_view text) const
    {
        return hide_ ? characters(text) : display_width(printable(text));
    }
    // Counts what stands before the end of `text` as pieces.
    void settle(std::string_view text)
    {
        if (text.size() <= tail_)
            return;
        const piece p{text.size() - tail_, width(text.substr(tail_))};
        pieces_.push_back(p);
        tail_ = text.size();
        settled_ += p.columns;
    }

    bool hide_;
    std::vector<piece> pieces_;
    std::size_t tail_ = 0; // bytes in pieces
    std::size_t settled_ = 0;
};

} // namespace

answer hidden_input::hidden(const std::string& question, bool hide, bool erase, const std::string& accept)
{
    answer result;
    // The question and what was typed, shown as it is typed: the whole row
    // is written again after the terminal was taken back (SIGCONT).
    const auto show = [&] {
        out_ << question << ' ';
        if (hide)
            out_ << std::string(characters(result.text.view()), hide_char_);
        else
            out_ << result.text.view();
    };
    // What the question and the answer take on the screen.
    const std::size_t asked = display_width(printable(question)) + 1;
    answer_columns typed(hide);
    const auto measure = [&] { shown_ = asked + typed.columns(result.text.view()); };
    show();
    measure();
    shown_width_ = width();
    int last_byte = -1;
    key_matcher matcher;
    for (;;) {
        // A quit ends the question without an answer, whatever was typed.
        if (flags_.done.load()) {
            // The end signal's message went on a row of its own.
            out_.flush();
            return answer{answer::ending::quitting, {}};
        }
        const key_input::result r = input_.read();
        switch (r.what) {
        case key_input::status::byte:
            break;
        case key_input::status::ended:
            flags_.interrupt_flag.store(true);
            return aborted(answer::ending::input_ended, erase);
        case key_input::status::interrupted:
            flags_.interrupt_flag.store(true);
            return aborted(answer::ending::interrupted, erase);
        case key_input::status::woken:
            // A stop or a resize is followed; any other wake-up (an
            // interrupt among them) ends the question.
            if (follow_terminal(show))
                continue;
            return aborted(answer::ending::woken, erase);
        case key_input::status::quitting:
            out_.flush();
            return answer{answer::ending::quitting, {}};
        }
        flags_.interrupt_count = 0;
        last_byte = r.byte;
        const key_matcher::outcome kind = matcher.feed(r.byte);
        if (kind == key_matcher::outcome::need_more)
            continue;

        if (kind == key_matcher::outcome::ordinary) {
            const auto byte = static_cast<unsigned char>(matcher.character());
            result.text.append(static_cast<char>(byte));
            // One '*' per character: the bytes that continue it show none.
            if (!hide)
                out_ << static_cast<char>(byte);
            else if (!continuation(byte))
                out_ << hide_char_;
            typed.grew(result.text.view());
            measure();
        } else if (matcher.action() == key_action::line_feed || matcher.action() == key_action::carriage_return) {
            result.end = answer::ending::entered;
            return finish(std::move(result), erase, last_byte);
        } else if (matcher.action() == key_action::backspace) {
            // The whole last character goes, and the columns it took.
            std::string removed;
            while (result.text.size() > 0) {
                const char last = result.text.view().back();
                result.text.pop_back();
                removed.insert(removed.begin(), last);
                if (!continuation(static_cast<unsigned char>(last)))
                    break;
            }
            const std::size_t columns = hide ? 1 : display_width(printable(removed));
            if (!removed.empty() && columns > 0 && plain_)
                for (std::size_t i = 0; i < columns; ++i)
                    out_ << "\b \b";
            else if (!removed.empty() && columns > 0)
                out_ << "\033[" << columns << "D\033[0K";
            std::fill(removed.begin(), removed.end(), '\0');
            typed.cut(result.text.view());
            measure();
        }
        if (!result.text.empty() && accept.find(result.text.view().front()) != std::string::npos) {
            result.end = answer::ending::accepted;
            return finish(std::move(result), erase, last_byte);
        }
    }
}

answer hidden_input::finish(answer result, bool erase, int last_byte)
{
    if (erase)
        wipe();
    else if (last_byte == '\n' || last_byte == '\r')
        out_ << '\n';
    out_.flush();
    return result;
}

} // namespace orvane_admin
