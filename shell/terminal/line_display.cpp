/*
 * Draws a prompt and the line being edited over several terminal rows by writing text and cursor
 * sequences to a stream. The line is first laid out in rows of its own (lay_out_from), then
 * wanted() picks which of those rows fit, and screen() turns them into screen rows for move_to(),
 * which steers from the position held in at_. start() has to come first, since it sets the width,
 * the prompt's end and the view. After an edit, redraw() or draw() must come before place(),
 * rows() or show_below(), because those reuse the layout kept from the last drawing.
 */
#include "shell/terminal/line_display.h"

#include "shell/terminal/utf8_text.h"

#include <algorithm>

namespace orvane_admin {

namespace {

// Columns of a character of a printable text (a byte that makes none, which
// such a text never holds, is taken as one column).
int width_at(std::string_view text, std::size_t at, std::size_t& length)
{
    char32_t code = 0;
    length = decode_utf8(text.substr(at), code);
    if (length == 0) {
        length = 1;
        return 1;
    }
    return std::max(char_width(code), 0);
}

// The pen after a character of `width` columns written at `pen`: a
// character that does not fit goes to the next row.
line_display::position advance(line_display::position pen, int width, std::size_t columns)
{
    if (width <= 0)
        return pen;
    const auto w = static_cast<std::size_t>(width);
    // With 80 columns and the pen at 79, a character of width 2 would reach 81, so it starts the
    // next row and leaves the pen at column 2; one of width 1 leaves the pen at 80, which stands
    // for a full row.
    if (pen.column + w > columns)
        pen = {pen.row + 1, 0};
    pen.column += w;
    return pen;
}

} // namespace

line_display::line_display(std::ostream& out) : out_(out) {}

line_display::position line_display::normal(position pen) const
{
    if (pen.column >= width_)
        return {pen.row + 1, 0};
    return pen;
}

void line_display::start(const std::string& prompt, std::size_t width, std::size_t height)
{
    width_ = std::max<std::size_t>(width, 1);
    height_ = height;
    limit_ = height_;
    const std::string shown = printable(prompt);
    out_ << shown;
    position pen;
    for (std::size_t at = 0; at < shown.size();) {
        std::size_t length = 0;
        pen = advance(pen, width_at(shown, at, length), width_);
        at += length;
    }
    // A prompt of exactly 80 columns in a width of 80 leaves the terminal in its pending wrap; the
    // CR LF ends that, and the line begins at row 1, column 0.
    if (pen.column >= width_) {
        out_ << "\r\n";
        pen = {pen.row + 1, 0};
    }
    out_ << "\033[0K\033[" << pen.column + 1 << 'G';
    prompt_end_ = pen;
    at_ = pen;
    column_known_ = true;
    made_rows_ = pen.row + 1;
    drawn_end_ = pen;
    listed_ = false;
    view_ = {pen.row + 1, pen.row + 1};
    laid_valid_ = false;
}

const line_display::layout& line_display::lay_out(const std::string& line) const
{
    // The kept layout is recognised by the line's size alone: a change that keeps the size goes
    // unnoticed here unless redraw() or draw() laid it out.
    if (laid_valid_ && laid_.offsets.back() == line.size())
        return laid_;
    return lay_out_from(line, 0);
}

const line_display::layout& line_display::lay_out_from(const std::string& line, std::size_t from) const
{
    layout& l = laid_;
    std::size_t index = 0;
    // `from` has to be a character boundary in the old line and the new. Appending to "abc" gives
    // from 3, which finds index 3: the three characters stay and the end entry is made anew. An
    // offset past the old end lays out the whole line.
    if (laid_valid_ && from > 0 && from <= l.offsets.back())
        index = index_of(l, from);
    // What stands before the character at `index` stays.
    l.offsets.resize(index);
    l.widths.resize(index);
    l.pens.resize(index);
    position pen = index == 0 ? prompt_end_ : advance(l.pens.back(), l.widths.back(), width_);
    for (std::size_t at = index == 0 ? 0 : from; at < line.size();) {
        std::size_t length = 0;
        const int width = width_at(line, at, length);
        l.offsets.push_back(at);
        l.widths.push_back(width);
        l.pens.push_back(pen);
        pen = advance(pen, width, width_);
        at += length;
    }
    l.offsets.push_back(line.size());
    l.pens.push_back(pen);
    laid_valid_ = true;
    return l;
}

std::size_t line_display::index_of(const layout& l, std::size_t offset) const
{
    const auto found = std::lower_bound(l.offsets.begin(), l.offsets.end(), offset);
    return static_cast<std::size_t>(found - l.offsets.begin());
}

line_display::position line_display::place_of(const layout& l, std::size_t index) const
{
    const position pen = l.pens[index];
    if (index < l.widths.size() && l.widths[index] > 0 &&
        pen.column + static_cast<std::size_t>(l.widths[index]) > width_)
        return {pen.row + 1, 0};
    return normal(pen);
}

line_display::position line_display::cursor_position(const std::string& line, std::size_t cursor) const
{
    const layout& l = lay_out(line);
    return place_of(l, index_of(l, cursor));
}

std::size_t line_display::rows(const std::string& line) const
{
    return normal(lay_out(line).pens.back()).row + 1;
}

std::size_t line_display::first_on_or_below(const layout& l, std::size_t index, std::size_t row) const
{
    std::size_t low = index;
    std::size_t high = l.widths.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (place_of(l, middle).row < row)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

line_display::view line_display::wanted(const layout& l, std::size_t cursor_row) const
{
    // With a limit of 10, a prompt of one row, a view whose top is 1, and a line that ends on row
    // 14 with the cursor there, total is 15, room is 9 and top becomes 14 + 1 - 9 = 6: rows 0 and
    // 6 to 14 are shown.
    const std::size_t total = normal(l.pens.back()).row + 1;
    const std::size_t prompt_rows = prompt_end_.row + 1;
    if (limit_ == 0 || total <= limit_)
        return {prompt_rows, prompt_rows};
    // A prompt that fills the window scrolls with the line.
    const std::size_t pinned = prompt_rows < limit_ ? prompt_rows : 0;
    const std::size_t room = limit_ - pinned;
    std::size_t top = std::max(view_.top, pinned);
    if (cursor_row < pinned)
        top = pinned;
    else if (cursor_row < top)
        top = cursor_row;
    else if (cursor_row >= top + room)
        top = cursor_row + 1 - room;
    // The view never ends below the line: it stays full.
    top = std::min(top, total - room);
    return {pinned, top, top + room};
}

line_display::position line_display::screen(position place) const
{
    if (place.row >= view_.pinned)
        place.row = place.row - view_.top + view_.pinned;
    return place;
}

line_display::position line_display::shown_end(const layout& l) const
{
    const position end = normal(l.pens.back());
    if (shown(end.row))
        return screen(end);
    return {view_.end - view_.top + view_.pinned - 1, width_};
}

void line_display::move_to(position target)
{
    // Cursor down stops at the window's last row without scrolling, so rows not yet made need line
    // feeds, sent from the last row made. From row 0 with 3 rows made, row 4 takes a move down by
    // 2 and then two CR LF.
    if (target.row >= made_rows_) {
        if (at_.row + 1 < made_rows_) {
            out_ << "\033[" << made_rows_ - 1 - at_.row << 'B';
            at_.row = made_rows_ - 1;
        }
        for (; at_.row < target.row; ++at_.row)
            out_ << "\r\n";
        at_.column = 0;
        column_known_ = true;
        made_rows_ = target.row + 1;
    }
    if (target.row < at_.row)
        out_ << "\033[" << at_.row - target.row << 'A';
    else if (target.row > at_.row)
        out_ << "\033[" << target.row - at_.row << 'B';
    // at_ still holds the old row here, so a move in both directions sets the column absolutely,
    // as does an unknown column; a relative step needs a known start.
    if (!column_known_ || (target.row != at_.row && target.column != at_.column))
        out_ << "\033[" << target.column + 1 << 'G';
    else if (target.column < at_.column)
        out_ << "\033[" << at_.column - target.column << 'D';
    else if (target.column > at_.column)
        out_ << "\033[" << target.column - at_.column << 'C';
    at_ = target;
    column_known_ = true;
}

void line_display::end_row()
{
    if (at_.column < width_) {
        // A wide character that did not fit: the column left over is blanked.
        out_ << "\033[0K";
    } else {
        // The terminal's pending wrap: the cursor stands on the last column.
        at_.column = width_ - 1;
        column_known_ = false;
    }
}

void line_display::erase_after(position end)
{
    // After a full last row, erasing from the cursor could take the character in the last column,
    // so it starts on the next row, if one was made.
    if (end.column < width_) {
        move_to(end);
        out_ << "\033[0J";
    } else if (end.row + 1 < made_rows_) {
        move_to({end.row + 1, 0});
        out_ << "\033[0J";
    }
}

void line_display::draw_from(const std::string& line, const layout& l, std::size_t index, std::size_t cursor)
{
    const std::size_t count = l.widths.size();
    const position target = place_of(l, index_of(l, cursor));
    const view before = view_;
    view_ = wanted(l, target.row);
    if (!(view_ == before)) {
        // Every row below the prompt's stands elsewhere now: drawn again.
        const std::size_t kept = std::min(view_.pinned, before.pinned);
        // Characters on rows pinned both before and after keep their screen place; drawing starts
        // no later than the first one below them, even if the change began further on in the line.
        std::size_t first = 0;
        while (first < count && place_of(l, first).row < kept)
            ++first;
        index = std::min(index, first);
    }
    // A combining mark is drawn again with the character it sits on.
    while (index > 0 && index < count && l.widths[index] == 0)
        --index;
    bool drawing = false;
    if (const position pen = normal(l.pens[index]); shown(pen.row)) {
        move_to(screen(pen));
        drawing = true;
    }
    for (std::size_t i = index; i < count; ++i) {
        const int width = l.widths[i];
        if (width > 0) {
            const position place = place_of(l, i);
            if (!shown(place.row)) {
                if (drawing)
                    end_row();
                drawing = false;
                // Rows above the view are passed over at once, and nothing
                // below it is shown: a line taller than the window costs
                // what the view shows.
                if (place.row >= view_.end)
                    break;
                // The loop's own increment follows, hence the - 1. Character i stands above
                // view_.top, so the search gives an index beyond i and the loop moves on.
                if (place.row >= view_.pinned && place.row < view_.top)
                    i = first_on_or_below(l, i, view_.top) - 1;
                continue;
            }
            const position there = screen(place);
            if (!drawing) {
                move_to(there);
                drawing = true;
            } else if (there.row != at_.row) {
                end_row();
                out_ << "\r\n";
                at_ = {at_.row + 1, 0};
                column_known_ = true;
                made_rows_ = std::max(made_rows_, at_.row + 1);
            }
        } else if (!drawing) {
            continue;
        }
        out_.write(line.data() + l.offsets[i], static_cast<std::streamsize>(l.offsets[i + 1] - l.offsets[i]));
        if (width > 0)
            at_.column += static_cast<std::size_t>(width);
    }
    if (drawing && at_.column >= width_) {
        if (shown(normal(l.pens.back()).row)) {
            // The cursor's row after a full last row.
            out_ << "\r\n";
            at_ = {at_.row + 1, 0};
            column_known_ = true;
            made_rows_ = std::max(made_rows_, at_.row + 1);
        } else {
            // The line goes on below the view; a CR LF here could scroll the window and take the
            // prompt's first row out of reach.
            end_row();
        }
    }
    const position end = shown_end(l);
    // Typing at the end moves the end forward and leaves nothing to erase; a shorter line, a
    // listing or a moved view may leave old characters behind.
    if (end < drawn_end_ || listed_ || !(view_ == before))
        erase_after(end);
    drawn_end_ = end;
    listed_ = false;
    move_to(screen(target));
}

void line_display::draw(const std::string& line, std::size_t cursor)
{
    limit_ = height_;
    // What stood below the prompt before is not known: erase it.
    listed_ = true;
    draw_from(line, lay_out_from(line, 0), 0, cursor);
}

void line_display::redraw(const std::string& line, std::size_t from, std::size_t cursor)
{
    // Lifts the smaller limit a listing may have set; place() leaves it, so a listing can stay
    // while the cursor moves.
    limit_ = height_;
    const layout& l = lay_out_from(line, from);
    draw_from(line, l, index_of(l, from), cursor);
}

void line_display::place(const std::string& line, std::size_t cursor)
{
    const layout& l = lay_out(line);
    const position target = place_of(l, index_of(l, cursor));
    if (wanted(l, target.row) == view_)
        move_to(screen(target));
    else
        draw_from(line, l, l.widths.size(), cursor);
}

void line_display::show_below(const std::string& line, std::size_t cursor,
                              const std::function<std::size_t(std::ostream&)>& write, std::size_t keep)
{
    limit_ = keep > 0 && (height_ == 0 || keep < height_) ? keep : height_;
    const layout& l = lay_out(line);
    // The line in the rows it may keep; a listing before is erased.
    draw_from(line, l, l.widths.size(), cursor);
    const position end = shown_end(l);
    move_to(end.column < width_ ? end : position{end.row, width_ - 1});
    // The returned count is all that is known of the cursor's row afterwards: a wrong one would
    // send later moves to the wrong row.
    const std::size_t down = write(out_);
    listed_ = down > 0;
    if (down > 0) {
        at_ = {end.row + down, 0};
        column_known_ = false;
        made_rows_ = std::max(made_rows_, at_.row + 1);
    }
    move_to(screen(place_of(l, index_of(l, cursor))));
}

void line_display::leave(const std::string& line, bool whole)
{
    const layout& l = lay_out(line);
    // view_.end differs from its default just when the line is taller than the limit. With limit_
    // 0 wanted() shows all rows, and draw_from() then erases below and leaves the cursor at the
    // end, so nothing more is needed.
    if (whole && view_.end != view{}.end) {
        // The whole line, rows above the window and all.
        limit_ = 0;
        draw_from(line, l, l.widths.size(), line.size());
        return;
    }
    const position end = shown_end(l);
    if (listed_)
        erase_after(end);
    listed_ = false;
    move_to(end.column < width_ ? end : position{end.row, width_ - 1});
}

} // namespace orvane_admin
