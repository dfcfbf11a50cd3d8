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
};

key_matcher::key_matcher(const std::vector<key_sequence>& table) : table_(table) { reset(); }

void key_matcher::reset()
{
    candidates_.clear();
    for (std::size_t i = 0; i < table_.size(); ++i)
        candidates_.push_back(i);
    position_ = 0;
}

key_matcher::outcome key_matcher::feed(unsigned char byte)
{
    std::vector<std::size_t> kept;
    for (std::size_t i : candidates_) {
        const auto& bytes = table_[i].bytes;
        if (position_ < bytes.size() && bytes[position_] == byte)
            kept.push_back(i);
    }
    if (kept.empty()) {
        reset();
        action_ = key_action::insert_char;
        character_ = byte;
        return outcome::ordinary;
    }
    ++position_;
    for (std::size_t i : kept) {
        if (table_[i].bytes.size() == position_) {
            action_ = table_[i].action;
            reset();
            return outcome::key;
        }
    }
    candidates_ = std::move(kept);
    return outcome::need_more;
}

} // namespace orvane_admin
