/*
 * Replays terminal output onto a grid of cells so a test can compare what a user would see. feed()
 * splits the bytes into characters, control bytes and escape sequences, and keeps unfinished ones
 * in character_ and sequence_, so output may be cut at any byte between calls. put() writes
 * characters and control() carries out sequences, both relying on clear() to keep wide characters
 * whole. Input with no case here is noted in unknown_, and row() turns the cells back into text.
 */
#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace orvane_admin::testkit {

namespace screen_model_detail {

// Cells a character takes, from a small table of its own (not the code
// under test's): combining diacritics none, East Asian wide ranges two.
int cells_of(char32_t c)
{
    if ((c >= 0x300 && c <= 0x36F) || c == 0x200B)
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// Zero marks a byte that cannot start a character, such as a continuation byte; feed() reports it
// as invalid.
std::size_t expected_length(unsigned char first)
{
    if (first < 0x80)
        return 1;
    if ((first & 0xE0) == 0xC0)
        return 2;
    if ((first & 0xF0) == 0xE0)
        return 3;
    if ((first & 0xF8) == 0xF0)
        return 4;
    return 0;
}

char32_t decoded(std::string_view bytes)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1)
        return first;
    // The shift leaves the payload bits of the first byte: mask 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. For E4 B8 AD the code goes 0x4, 0x138, 0x4E2D.
    char32_t code = first & (0x7F >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return code;
}

} // namespace screen_model_detail

using namespace screen_model_detail;

// Both sizes must be at least 1, because control() subtracts one from each to find the last row
// and column.
screen_model::screen_model(std::size_t columns, std::size_t rows)
    : columns_(columns), grid_(rows, std::vector<cell>(columns))
{
}

void screen_model::clear(std::size_t r, std::size_t c)
{
    auto& line = grid_[r];
    // A wide character loses both halves.
    if (line[c].continuation && c > 0)
        line[c - 1] = cell{};
    if (c + 1 < columns_ && line[c + 1].continuation)
        line[c + 1] = cell{};
    line[c] = cell{};
}

// Only the row changes; returning to column 0 is left to '\r' or the caller. On the bottom row the
// top one is dropped and counted in scrolled_, while row_ stays.
void screen_model::line_feed()
{
    pending_wrap_ = false;
    if (row_ + 1 < grid_.size()) {
        ++row_;
        return;
    }
    grid_.erase(grid_.begin());
    grid_.emplace_back(columns_);
    ++scrolled_;
}

void screen_model::put(std::string_view character, int width)
{
    // Combining characters join the text of an existing cell and do not move the cursor. With a
    // wrap pending the cursor still stands on the last written cell; otherwise that cell is one to
    // the left.
    if (width == 0) {
        // On the cell before the cursor (the one written last).
        std::size_t c = pending_wrap_ ? column_ : (column_ > 0 ? column_ - 1 : 0);
        if (grid_[row_][c].continuation && c > 0)
            --c;
        grid_[row_][c].text += character;
        return;
    }
    // A full row wraps only when another character arrives, so a '\r' or '\n' straight after the
    // last column does not skip a row.
    if (pending_wrap_) {
        column_ = 0;
        line_feed();
    }
    // With 80 columns, a wide character at column 79 has no room for its second half.
    if (width == 2 && column_ + 1 >= columns_) {
        // Does not fit: it goes to the next row.
        clear(row_, column_);
        column_ = 0;
        line_feed();
    }
    // Clearing first blanks the other half when this overwrites part of a wide character.
    clear(row_, column_);
    grid_[row_][column_].text = std::string(character);
    if (width == 2 && column_ + 1 < columns_) {
        clear(row_, column_ + 1);
        grid_[row_][column_ + 1].continuation = true;
    }
    column_ += static_cast<std::size_t>(width);
    if (column_ >= columns_) {
        // The cursor never leaves the grid: after writing column 79 of 80 it stays at 79 and the
        // pending wrap records that the row is full.
        column_ = columns_ - 1;
        pending_wrap_ = true;
    }
}

void screen_model::control(std::string_view sequence)
{
    // ESC [ parameters final
    if (sequence.size() < 3 || sequence[1] != '[') {
        unknown_.emplace_back(sequence);
        return;
    }
    const char final = sequence.back();
    const std::string parameters(sequence.substr(2, sequence.size() - 3));
    std::vector<std::size_t> numbers;
    std::size_t at = 0;
    // The loop runs at least once, so numbers[0] exists even without parameters and is then 0.
    // "12;5" gives 12 and 5.
    while (at <= parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', at), parameters.size());
        numbers.push_back(std::strtoul(parameters.substr(at, end - at).c_str(), nullptr, 10));
        at = end + 1;
    }
    const std::size_t n = numbers[0];
    // For movements a missing or zero parameter means 1.
    const std::size_t count = std::max<std::size_t>(n, 1);
    const std::size_t last_row = grid_.size() - 1;
    const std::size_t last_column = columns_ - 1;
    pending_wrap_ = false;
    switch (final) {
    case 'A':
        // Limiting the step keeps the unsigned row from wrapping below zero: from row 2, up 5 ends
        // on row 0.
        row_ -= std::min(row_, count);
        break;
    case 'B':
        row_ = std::min(row_ + count, last_row);
        break;
    case 'C':
        column_ = std::min(column_ + count, last_column);
        break;
    case 'D':
        column_ -= std::min(column_, count);
        break;
    case 'G':
        column_ = std::min(count - 1, last_column);
        break;
    case 'H':
        row_ = std::min(count - 1, last_row);
        // Positions in the sequence count from 1, the grid from 0: "5;10" goes to row 4, column 9,
        // and no parameters to the top left.
        column_ = std::min(std::max<std::size_t>(numbers.size() > 1 ? numbers[1] : 1, 1) - 1, last_column);
        break;
    case 'K':
        if (n == 0 || n == 2)
            for (std::size_t c = n == 0 ? column_ : 0; c < columns_; ++c)
                clear(row_, c);
        if (n == 1)
            for (std::size_t c = 0; c <= column_; ++c)
                clear(row_, c);
        break;
    case 'J':
        // Only erasing from the cursor to the end of the screen is modelled; other modes leave the
        // grid unchanged and are noted.
        if (n != 0) {
            unknown_.emplace_back(sequence);
            break;
        }
        for (std::size_t c = column_; c < columns_; ++c)
            clear(row_, c);
        for (std::size_t r = row_ + 1; r < grid_.size(); ++r)
            grid_[r] = std::vector<cell>(columns_);
        break;
    case 'n':
        ++position_requests_;
        break;
    case 'm':
        // Colours and text attributes are accepted but not kept, as the cells hold only text.
        break;
    default:
        unknown_.emplace_back(sequence);
    }
}

void screen_model::feed(std::string_view bytes)
{
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // An open sequence takes each byte first, even a control byte, until its final character
        // arrives.
        if (!sequence_.empty()) {
            sequence_ += ch;
            // ESC [ then parameters up to a final character from '@' to '~'.
            if (sequence_.size() == 2 && ch != '[') {
                unknown_.push_back(sequence_);
                sequence_.clear();
            } else if (sequence_.size() > 2 && byte >= 0x40 && byte <= 0x7E) {
                control(sequence_);
                sequence_.clear();
            }
            continue;
        }
        if (!character_.empty()) {
            if ((byte & 0xC0) == 0x80) {
                character_ += ch;
                if (character_.size() == expected_length(static_cast<unsigned char>(character_[0]))) {
                    put(character_, cells_of(decoded(character_)));
                    character_.clear();
                }
                continue;
            }
            // The byte that broke the character is not lost: it goes on below and is handled as a
            // new start.
            unknown_.push_back("broken UTF-8");
            character_.clear();
        }
        switch (byte) {
        case 0x1B:
            sequence_ = ch;
            continue;
        case '\r':
            column_ = 0;
            pending_wrap_ = false;
            continue;
        case '\n':
            line_feed();
            continue;
        default:
            break;
        }
        // Tab, backspace and bell end up here too; a backspace is noted as "control 8".
        if (byte < 0x20 || byte == 0x7F) {
            unknown_.push_back("control " + std::to_string(byte));
            continue;
        }
        const std::size_t length = expected_length(byte);
        if (length == 1) {
            put(std::string_view(&ch, 1), 1);
        } else if (length == 0) {
            unknown_.push_back("invalid UTF-8");
        } else {
            character_ = ch;
        }
    }
}

std::string screen_model::row(std::size_t r) const
{
    std::string text;
    for (const cell& c : grid_[r]) {
        // The right half of a wide character holds no text of its own, so the character appears
        // once in the row.
        if (c.continuation)
            continue;
        text += c.text.empty() ? std::string(" ") : c.text;
    }
    // On a blank row the search returns npos, and adding 1 gives 0, so the whole text is erased.
    // Trailing spaces that were really written are trimmed as well.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> screen_model::rows() const
{
    std::vector<std::string> all;
    for (std::size_t r = 0; r < grid_.size(); ++r)
        all.push_back(row(r));
    return all;
}

} // namespace orvane_admin::testkit
