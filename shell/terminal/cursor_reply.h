#pragma once
// Parser of the terminal's answer to a cursor position request, the bytes
// ESC [ row ; column R. It takes the bytes one at a time, as they arrive, and
// never keeps more than a bounded number: a terminal that answers nothing or
// garbage cannot make the caller wait or grow memory.

#include <cstddef>
#include <string>

namespace orvane_admin {

class cursor_reply {
public:
    // Bytes a reply may take at most; longer input gives no position.
    static constexpr std::size_t max_bytes = 32;

    // Takes the next byte; true once the reply is complete (an 'R' arrived)
    // or the byte limit is reached. Bytes after that are ignored.
    bool feed(unsigned char byte);

    bool finished() const { return finished_; }
    // Whether the reply ended with 'R' within the limit.
    bool complete() const { return complete_; }
    // The numbers read so far; 0 for a number that had no digits. The
    // position is (0, 0) unless the reply is complete.
    int column() const { return complete_ ? column_ : 0; }
    int row() const { return complete_ ? row_ : 0; }

    // The whole reply in one text: (column, row), (0, 0) when incomplete.
    static std::pair<int, int> parse(const std::string& bytes);

private:
    // The number text's value: its leading digits, 0 without any; large
    // values stop at a bound instead of overflowing.
    int number() const;

    std::string number_text_;
    std::size_t taken_ = 0;
    int row_ = 0;
    int column_ = 0;
    bool finished_ = false;
    bool complete_ = false;
};

} // namespace orvane_admin
