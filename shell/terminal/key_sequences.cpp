#include "shell/terminal/key_sequences.h"

namespace orvane_admin {

namespace {
constexpr int esc = 27;
}

const std::vector<key_sequence> key_sequences = {
    {key_action::cursor_left, {esc, '[', 'D'}},
    {key_action::cursor_right, {esc, '[', 'C'}},
    {key_action::history_previous, {esc, '[', 'A'}},
    {key_action::history_next, {esc, '[', 'B'}},
    {key_action::word_left, {esc, 'b'}},
    {key_action::word_right, {esc, 'f'}},
    {key_action::line_start, {esc, '[', '5', 'D'}},
    {key_action::line_end, {esc, '[', '5', 'C'}},
    {key_action::tab_key, {9}},
    {key_action::line_feed, {10}},
    {key_action::carriage_return, {13}},
    {key_action::nul_key, {0}},
    {key_action::backspace, {127}},
    {key_action::kill_to_end, {11}},
    // What readline users expect besides: Home and End as terminals send
    // them, Ctrl-A and Ctrl-E, Ctrl-H as backspace, Ctrl-U, Ctrl-W, Ctrl-D
    // and Delete.
    {key_action::line_start, {1}},
    {key_action::line_start, {esc, '[', 'H'}},
    {key_action::line_start, {esc, 'O', 'H'}},
    {key_action::line_start, {esc, '[', '1', '~'}},
    {key_action::line_start, {esc, '[', '7', '~'}},
    {key_action::line_end, {5}},
    {key_action::line_end, {esc, '[', 'F'}},
    {key_action::line_end, {esc, 'O', 'F'}},
    {key_action::line_end, {esc, '[', '4', '~'}},
    {key_action::line_end, {esc, '[', '8', '~'}},
    {key_action::backspace, {8}},
    {key_action::kill_to_start, {21}},
    {key_action::kill_word_before, {23}},
    {key_action::delete_or_end, {4}},
    {key_action::delete_char, {esc, '[', '3', '~'}},
};

key_matcher::key_matcher(const std::vector<key_sequence>& table) : table_(table) {}

key_matcher::outcome key_matcher::single(unsigned char byte)
{
    if (byte == esc) {
        held_.assign(1, esc);
        return outcome::need_more;
    }
    for (const key_sequence& entry : table_) {
        if (entry.bytes.size() == 1 && entry.bytes[0] == byte) {
            action_ = entry.action;
            return outcome::key;
        }
    }
    if (byte < 0x20 || byte == 0x7F)
        return outcome::dropped;
    character_ = byte;
    return outcome::ordinary;
}

key_matcher::outcome key_matcher::finish()
{
    for (const key_sequence& entry : table_) {
        if (entry.bytes == held_) {
            action_ = entry.action;
            held_.clear();
            return outcome::key;
        }
    }
    held_.clear();
    return outcome::dropped;
}

key_matcher::outcome key_matcher::feed(unsigned char byte)
{
    action_ = key_action::insert_char;
    if (held_.empty())
        return single(byte);
    // A control character, or a byte no sequence holds, ends the sequence
    // begun and counts on its own; ESC begins a new one.
    if (byte < 0x20 || byte >= 0x7F) {
        held_.clear();
        return single(byte);
    }
    held_.push_back(byte);
    if (held_.size() == 2) {
        // ESC [ and ESC O take parameters up to a final character; ESC and
        // any other character is a key of two bytes (Alt and the character).
        if (byte == '[' || byte == 'O')
            return outcome::need_more;
        return finish();
    }
    // Parameters and intermediates run from blank to '?'; the final
    // character, from '@' to '~', ends the sequence.
    if (byte >= 0x40)
        return finish();
    if (held_.size() >= max_sequence) {
        held_.clear();
        return outcome::dropped;
    }
    return outcome::need_more;
}

} // namespace orvane_admin
