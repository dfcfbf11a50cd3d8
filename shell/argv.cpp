/*
 * Splits a command line into tokens in one pass over its characters, and cuts a token into name
 * and value when asked. The constructor gathers characters in a buffer; at unquoted white space
 * and at the end of the line the buffer becomes a token, numbered from two running counters.
 */
#include "shell/argv.h"

#include <utility>

namespace orvane_admin {

arg_value::arg_value(std::string text, std::uint64_t position) : text_(std::move(text)), position_(position) {}

std::string arg_value::value() const
{
    // Only the first '=' separates, so "--a=b=c" has the value "b=c".
    const std::size_t separator = text_.find('=');
    return separator == std::string::npos ? text_ : text_.substr(separator + 1);
}

std::string arg_value::name_part() const
{
    return text_.substr(0, text_.find('='));
}

argv::argv(const std::locale& whitespace, const std::string& line)
{
    const auto& classes = std::use_facet<std::ctype<char>>(whitespace);
    enum class state { outside, single_quoted, double_quoted };
    state now = state::outside;
    bool escaped = false;
    std::string buffer;
    // For "load -v db" the positions are 0, 1 and 1: the option counts all tokens before it, while
    // db counts only load.
    std::uint64_t all_before = 0;
    std::uint64_t positional_before = 0;

    const auto end_token = [&] {
        // Runs of white space add no tokens, whereas '' does, since its quotes stay in the buffer.
        if (buffer.empty())
            return;
        // Read before the move takes the text away. A quoted "-x" begins with its quote and so is
        // no option.
        const bool option = buffer.front() == '-';
        tokens_.emplace_back(std::move(buffer), option ? all_before : positional_before);
        buffer.clear();
        ++all_before;
        if (!option)
            ++positional_before;
    };

    for (const char c : line) {
        // Handled ahead of the quote state, so an escape also works inside quotes, and an escaped
        // quote or space neither opens, closes nor separates.
        if (escaped) {
            // The one escape with a meaning of its own; any other character
            // stands for itself, whatever it would mean unescaped.
            buffer += c == 'n' ? '\n' : c;
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        switch (now) {
        case state::outside:
            if (classes.is(std::ctype_base::space, c)) {
                end_token();
            } else {
                buffer += c;
                if (c == '\'')
                    now = state::single_quoted;
                else if (c == '"')
                    now = state::double_quoted;
            }
            break;
        case state::single_quoted:
            buffer += c;
            if (c == '\'')
                now = state::outside;
            break;
        case state::double_quoted:
            buffer += c;
            if (c == '"')
                now = state::outside;
            break;
        }
    }
    // An open quote ends with the line; a trailing backslash is dropped.
    end_token();
}

} // namespace orvane_admin
