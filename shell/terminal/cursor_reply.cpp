/*
 * Gathers one number's text at a time and converts it at its delimiter, ';' for the row and 'R'
 * for the column, so the reply is never stored whole.
 */
#include "shell/terminal/cursor_reply.h"

#include <cctype>
#include <utility>

namespace orvane_admin {

namespace {
constexpr int number_bound = 1'000'000;
}

bool cursor_reply::feed(unsigned char byte)
{
    if (finished_)
        return true;
    ++taken_;
    switch (byte) {
    case 27:
    case '[':
        break;
    case ';':
        row_ = number();
        number_text_.clear();
        break;
    case 'R':
        column_ = number();
        number_text_.clear();
        complete_ = true;
        finished_ = true;
        return true;
    default:
        // Only the leading digits count, so the text need not grow past the
        // bound's length plus one byte that stops the conversion.
        if (number_text_.size() < 16)
            number_text_.push_back(static_cast<char>(byte));
        break;
    }
    // 'R' returns above, so one arriving as the 32nd byte still completes the reply.
    if (taken_ >= max_bytes)
        finished_ = true;
    return finished_;
}

int cursor_reply::number() const
{
    int value = 0;
    for (char c : number_text_) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
        // Checked after each digit: value is at most 999,999 before the next multiplication, so it
        // cannot pass 9,999,999.
        if (value >= number_bound)
            return number_bound;
    }
    return value;
}

std::pair<int, int> cursor_reply::parse(const std::string& bytes)
{
    cursor_reply reply;
    for (char c : bytes)
        if (reply.feed(static_cast<unsigned char>(c)))
            break;
    // Column first, the reverse of the reply's order: ESC [12;40R gives (40, 12).
    return {reply.column(), reply.row()};
}

} // namespace orvane_admin
