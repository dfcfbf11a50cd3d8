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

void line_display::start(const std::string& prompt, std::size_t width)
{
    width_ = std::max<std::size_t>(width, 1);
    const std::string shown = printable(prompt);
    out_ << shown;
    position pen;
    for (std::size_t at = 0; at < shown.size();) {
        std::size_t length = 0;
        pen = advance(pen, width_at(shown, at, length), width_);
        at += length;
    }
    if (pen.column >= width_) {
        out_ << "\r\n";
        pen = {pen.row + 1, 0};
    }
    out_ << "\033[0K\033[" << pen.column + 1 << 'G';
    prompt_end_ = pen;
    at_ = pen;
    column_known_ = true;
    drawn_end_ = pen;
    listed_ = false;
}

line_display::layout line_display::lay_out(const std::string& line) const
{
    layout l;
    position pen = prompt_end_;
    for (std::size_t at = 0; at < line.size();) {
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
    const layout l = lay_out(line);
    return place_of(l, index_of(l, cursor));
}

std::size_t line_display::rows(const std::string& line) const
{
    return normal(lay_out(line).pens.back()).row + 1;
}

void line_display::move_to(position target)
{
    if (target.row < at_.row)
        out_ << "\033[" << at_.row - target.row << 'A';
    else if (target.row > at_.row)
        out_ << "\033[" << target.row - at_.row << 'B';
    if (!column_known_ || (target.row != at_.row && target.column != at_.column))
        out_ << "\033[" << target.column + 1 << 'G';
    else if (target.column < at_.column)
        out_ << "\033[" << at_.column - target.column << 'D';
    else if (target.column > at_.column)
        out_ << "\033[" << target.column - at_.column << 'C';
    at_ = target;
    column_known_ = true;
}

void line_display::draw_from(const std::string& line, const layout& l, std::size_t index, std::size_t cursor)
{
    const std::size_t count = l.widths.size();
    // A combining mark is drawn again with the character it sits on.
    while (index > 0 && index < count && l.widths[index] == 0)
        --index;
    position pen = normal(l.pens[index]);
    move_to(pen);
    for (std::size_t i = index; i < count; ++i) {
        const int width = l.widths[i];
        if (width > 0 && pen.column + static_cast<std::size_t>(width) > width_) {
            // A wide character that does not fit: the column left over is blanked.
            if (pen.column < width_)
                out_ << "\033[0K";
            out_ << "\r\n";
            pen = {pen.row + 1, 0};
        }
        out_.write(line.data() + l.offsets[i], static_cast<std::streamsize>(l.offsets[i + 1] - l.offsets[i]));
        if (width > 0)
            pen.column += static_cast<std::size_t>(width);
    }
    if (pen.column >= width_) {
        out_ << "\r\n";
        pen = {pen.row + 1, 0};
    }
    at_ = pen;
    column_known_ = true;
    if (pen < drawn_end_ || listed_)
        out_ << "\033[0J";
    drawn_end_ = pen;
    listed_ = false;
    move_to(place_of(l, index_of(l, cursor)));
}

void line_display::draw(const std::string& line, std::size_t cursor)
{
    // What stood below the prompt before is not known: erase it.
    listed_ = true;
    draw_from(line, lay_out(line), 0, cursor);
}

void line_display::redraw(const std::string& line, std::size_t from, std::size_t cursor)
{
    const layout l = lay_out(line);
    draw_from(line, l, index_of(l, from), cursor);
}

void line_display::place(const std::string& line, std::size_t cursor) { move_to(cursor_position(line, cursor)); }

void line_display::show_below(const std::string& line, std::size_t cursor,
                              const std::function<std::size_t(std::ostream&)>& write)
{
    const layout l = lay_out(line);
    const position end = normal(l.pens.back());
    move_to(end);
    if (listed_)
        out_ << "\033[0J";
    const std::size_t down = write(out_);
    listed_ = down > 0;
    if (down > 0) {
        at_ = {end.row + down, 0};
        column_known_ = false;
    }
    move_to(place_of(l, index_of(l, cursor)));
}

void line_display::leave(const std::string& line)
{
    move_to(normal(lay_out(line).pens.back()));
    if (listed_)
        out_ << "\033[0J";
    listed_ = false;
}

} // namespace orvane_admin
