#include "shell/terminal/hidden_input.h"

#include "shell/terminal/key_sequences.h"

namespace orvane_admin {

hidden_input::hidden_input(key_input& input, char hide_char)
    : input_(input), out_(input.out()), flags_(input.flags()), hide_char_(hide_char)
{
}

answer hidden_input::get_answer(const std::string& question, bool erase, const std::string& accept)
{
    return hidden(question, false, erase, accept);
}

answer hidden_input::aborted(answer::ending end, bool erase)
{
    // The question's row is left as a finished one, so that what follows
    // (a message, the next prompt) starts on a row of its own.
    if (erase)
        out_ << "\033[0G\033[0K";
    else
        out_ << '\n';
    out_.flush();
    answer result;
    result.end = end;
    return result;
}

answer hidden_input::hidden(const std::string& question, bool hide, bool erase, const std::string& accept)
{
    out_ << question << ' ';
    const std::size_t answer_column = question.size() + 2;
    answer result;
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
            result.text.append(static_cast<char>(matcher.character()));
            out_ << (hide ? hide_char_ : static_cast<char>(matcher.character()));
        } else if (matcher.action() == key_action::line_feed || matcher.action() == key_action::carriage_return) {
            result.end = answer::ending::entered;
            return finish(std::move(result), erase, last_byte);
        } else if (matcher.action() == key_action::backspace) {
            if (!result.text.empty()) {
                result.text.pop_back();
                out_ << "\033[1D";
                const std::size_t column = answer_column + result.text.size();
                out_ << ' ' << "\033[" << column << 'G';
            } else {
                out_ << "\033[" << answer_column << 'G';
            }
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
        out_ << "\033[0G\033[0K";
    else if (last_byte == '\n' || last_byte == '\r')
        out_ << '\n';
    out_.flush();
    return result;
}

} // namespace orvane_admin
