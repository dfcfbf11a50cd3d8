#pragma once
// The prompt and the line being edited on the screen, over as many rows as
// they need. Where each character stands is computed from what was
// written, the terminal's width and its wrapping rule (a character that
// fills the last column leaves the cursor there until the next one is
// written; a wide character that does not fit goes to the next row): the
// terminal is never asked where its cursor is.
//
// A full row is always ended with CR LF by the display itself, so the
// cursor never rests in the terminal's pending wrap: a line that ends at
// the end of a row has its cursor at the start of the next one. Changes are
// drawn from the first character that changed to the end; what the old
// line left beyond the new end, and what was listed below the line, are
// erased.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane_admin {

class line_display {
public:
    // A place on the screen: rows counted from the prompt's first row,
    // columns from 0.
    struct position {
        std::size_t row = 0;
        std::size_t column = 0;
        auto operator<=>(const position&) const = default;
    };

    explicit line_display(std::ostream& out);

    // Writes the prompt where the cursor stands (the start of a row), erases
    // the rest of its last row and puts the cursor where the line begins.
    // Control characters of the prompt are shown as '?'.
    void start(const std::string& prompt, std::size_t width);
    // Draws the whole line after a start() and puts the cursor at `cursor`
    // (a byte offset at a character boundary).
    void draw(const std::string& line, std::size_t cursor);
    // The line changed from byte offset `from` on: draws it from there and
    // puts the cursor at `cursor`.
    void redraw(const std::string& line, std::size_t from, std::size_t cursor);
    // Moves the cursor to `cursor` of the unchanged line.
    void place(const std::string& line, std::size_t cursor);
    // Writes on the rows below the line what `write` writes (it starts
    // with a new line and returns how many rows down it left the cursor;
    // 0 when it wrote nothing), then puts the cursor back at `cursor`.
    // Anything listed before is erased first; the next change of the line
    // erases this.
    void show_below(const std::string& line, std::size_t cursor, const std::function<std::size_t(std::ostream&)>& write);
    // Moves the cursor past the end of the line and erases what is below
    // it, so that what is written next follows the line.
    void leave(const std::string& line);

    std::size_t width() const { return width_; }
    // Rows the prompt and the line take, with the cursor's row after a
    // full last row.
    std::size_t rows(const std::string& line) const;
    // Where the line begins, and where the cursor at `cursor` stands.
    position line_start() const { return prompt_end_; }
    position cursor_position(const std::string& line, std::size_t cursor) const;
    // Where the terminal's cursor is now.
    position at() const { return at_; }

private:
    // Where each character of the line goes.
    struct layout {
        std::vector<std::size_t> offsets;  // each character's first byte, then the line's size
        std::vector<int> widths;           // each character's columns
        std::vector<position> pens;        // the pen before each character, then after the last
                                           // (column == width: the row is full)
    };
    layout lay_out(const std::string& line) const;
    // The pen made a place for the cursor: a full row goes on at the next.
    position normal(position pen) const;
    position place_of(const layout& l, std::size_t index) const;
    std::size_t index_of(const layout& l, std::size_t offset) const;
    void move_to(position target);
    void draw_from(const std::string& line, const layout& l, std::size_t index, std::size_t cursor);

    std::ostream& out_;
    std::size_t width_ = 80;
    // Where the line begins (the pen after the prompt, made a place).
    position prompt_end_;
    // The terminal's cursor; the column is unknown after output of others.
    position at_;
    bool column_known_ = true;
    // The end of what was drawn, and whether rows were listed below it.
    position drawn_end_;
    bool listed_ = false;
};

} // namespace orvane_admin
