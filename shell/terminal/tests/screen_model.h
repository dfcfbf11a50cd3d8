#pragma once
// A terminal screen for tests: a grid of cells that takes the bytes a
// program wrote to its terminal and applies them as an ANSI terminal does,
// so that a test can compare what a person would see with what it expects.
// It knows what the shell writes: printable UTF-8 (wide East Asian
// characters take two cells, combining marks none), CR, LF, and the cursor
// moves and erasures ESC [ n A/B/C/D/G/H, ESC [ n J/K; a character written
// into the last column leaves the cursor there until the next printable
// character wraps it (the pending wrap of VT100 terminals); LF on the last
// row scrolls. Anything else is counted as unknown.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_admin::testkit {

class screen_model {
public:
    screen_model(std::size_t columns, std::size_t rows);

    void feed(std::string_view bytes);

    // The text of a row, trailing blanks removed.
    std::string row(std::size_t r) const;
    // Every row so.
    std::vector<std::string> rows() const;
    std::size_t cursor_row() const { return row_; }
    std::size_t cursor_column() const { return column_; }
    // Rows scrolled off the top so far.
    std::size_t scrolled() const { return scrolled_; }
    // Sequences the model does not know, and cursor position requests, met.
    const std::vector<std::string>& unknown() const { return unknown_; }
    std::size_t position_requests() const { return position_requests_; }

private:
    struct cell {
        std::string text;          // empty: a blank
        bool continuation = false; // the right half of a wide character
    };

    void put(std::string_view character, int width);
    void clear(std::size_t r, std::size_t c);
    void line_feed();
    void control(std::string_view sequence);

    std::size_t columns_;
    std::vector<std::vector<cell>> grid_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool pending_wrap_ = false;
    std::size_t scrolled_ = 0;
    std::vector<std::string> unknown_;
    std::size_t position_requests_ = 0;
    std::string sequence_; // an escape sequence begun
    std::string character_; // a UTF-8 character begun
};

} // namespace orvane_admin::testkit
