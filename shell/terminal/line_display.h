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
//
// The prompt and the line never take more rows than the window has: rows
// scrolled off the top could not be reached again to redraw them. A line
// taller than the window is shown in a view: the prompt's rows stay at the
// top, and below them as many of the line's rows as fit, those around the
// cursor (the view follows the cursor). When the line is left for good the
// whole of it is written out, so that what follows has it above.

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
    // Control characters of the prompt are shown as '?'. `height`: the
    // window's rows (0: not known, no limit).
    void start(const std::string& prompt, std::size_t width, std::size_t height = 0);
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
    // erases this. Meanwhile the prompt and the line take at most `keep`
    // rows (0: as many as the window has), so that both fit the window.
    void show_below(const std::string& line, std::size_t cursor, const std::function<std::size_t(std::ostream&)>& write,
                    std::size_t keep = 0);
    // Moves the cursor past the end of the line and erases what is below
    // it, so that what is written next follows the line. With `whole`, a
    // line shown in a view is first written out whole (the rows above the
    // window scroll away); without, only the view stays on the screen.
    void leave(const std::string& line, bool whole = true);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    // Rows the prompt and the line take, with the cursor's row after a
    // full last row (more than the window has for a line in a view).
    std::size_t rows(const std::string& line) const;
    // Where the line begins, and where the cursor at `cursor` stands (as
    // if the window had rows enough).
    position line_start() const { return prompt_end_; }
    position cursor_position(const std::string& line, std::size_t cursor) const;
    // Where the terminal's cursor is now, on the screen: rows counted from
    // the prompt's first row.
    position at() const { return at_; }

private:
    // Where each character of the line goes.
    struct layout {
        std::vector<std::size_t> offsets;  // each character's first byte, then the line's size
        std::vector<int> widths;           // each character's columns
        std::vector<position> pens;        // the pen before each character, then after the last
                                           // (column == width: the row is full)
    };
    // Which of the line's rows are on the screen: the first `pinned` (the
    // prompt's), then those from `top` up to `end`; each row below the
    // pinned ones stands `top - pinned` rows higher on the screen.
    struct view {
        std::size_t pinned = 0;
        std::size_t top = 0;
        std::size_t end = static_cast<std::size_t>(-1);
        bool operator==(const view&) const = default;
    };
    // The layout of the line: the one kept when it describes a line of
    // that size (the editor tells every change with redraw), else made
    // anew. Kept so that a key costs what it changes, not the whole line.
    const layout& lay_out(const std::string& line) const;
    // Lays the line out again from byte offset `from` on: the characters
    // before it are as they were.
    const layout& lay_out_from(const std::string& line, std::size_t from) const;
    // The pen made a place for the cursor: a full row goes on at the next.
    position normal(position pen) const;
    position place_of(const layout& l, std::size_t index) const;
    std::size_t index_of(const layout& l, std::size_t offset) const;
    // The view for the line with the cursor on `cursor_row`: the whole line
    // when it fits, else the one shown moved just enough to hold the cursor.
    view wanted(const layout& l, std::size_t cursor_row) const;
    bool shown(std::size_t row) const { return row < view_.pinned || (row >= view_.top && row < view_.end); }
    // Where a place of a shown row stands on the screen.
    position screen(position place) const;
    // The screen place after the last character shown (column == width:
    // the line goes on past the view's last row).
    position shown_end(const layout& l) const;
    // The first character at or after `index` that stands on `row` or
    // below.
    std::size_t first_on_or_below(const layout& l, std::size_t index, std::size_t row) const;
    // Moves the terminal's cursor; rows below the last one made are made
    // with line feeds (they scroll the window at its bottom).
    void move_to(position target);
    // Leaves the row the cursor is on for another: blanks what a wide
    // character that did not fit left at its end.
    void end_row();
    // Erases everything on the screen after `end`.
    void erase_after(position end);
    void draw_from(const std::string& line, const layout& l, std::size_t index, std::size_t cursor);

    std::ostream& out_;
    std::size_t width_ = 80;
    std::size_t height_ = 0;
    // The most rows the prompt and the line may take now (0: no limit).
    std::size_t limit_ = 0;
    view view_;
    // Where the line begins (the pen after the prompt, made a place).
    position prompt_end_;
    // The terminal's cursor, on the screen; the column is unknown after
    // output of others and in the terminal's pending wrap.
    position at_;
    bool column_known_ = true;
    // The last layout made, while it holds (start() lets it go).
    mutable layout laid_;
    mutable bool laid_valid_ = false;
    // Rows on the screen from the prompt's first row on.
    std::size_t made_rows_ = 1;
    // The end of what was drawn, and whether rows were listed below it.
    position drawn_end_;
    bool listed_ = false;
};

} // namespace orvane_admin
