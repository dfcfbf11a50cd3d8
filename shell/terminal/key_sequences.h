#pragma once
// The keys the line editor and the hidden prompts know, as the byte
// sequences terminals send for them, and the recognition of those sequences
// in a stream of bytes. Any byte that begins no known sequence is an
// ordinary character.

#include <cstddef>
#include <vector>

namespace orvane_admin {

enum class key_action : int {
    insert_char = 0,
    cursor_left = 1,
    cursor_right = 2,
    history_previous = 3,
    history_next = 4,
    word_left = 5,
    word_right = 6,
    line_start = 7,
    line_end = 8,
    tab_key = 11,
    line_feed = 12,
    carriage_return = 13,
    nul_key = 14,
    backspace = 15,
    kill_to_end = 16,
};

struct key_sequence {
    key_action action;
    std::vector<int> bytes;
};

// The key table. When two entries are complete at the same byte the earlier
// one wins.
extern const std::vector<key_sequence> key_sequences;

// Recognises one key at a time: feed it bytes until it answers with a key or
// an ordinary character, then it starts over with the next byte. The bytes
// of a sequence that breaks off are dropped, and the byte that broke it is
// the ordinary character (ESC x gives 'x').
class key_matcher {
public:
    enum class outcome { need_more, key, ordinary };

    explicit key_matcher(const std::vector<key_sequence>& table = key_sequences);

    outcome feed(unsigned char byte);

    // After outcome::key: the key's action; after outcome::ordinary:
    // key_action::insert_char.
    key_action action() const { return action_; }
    // After outcome::ordinary: the character.
    unsigned char character() const { return character_; }
    // Whether bytes of an unfinished sequence are held.
    bool pending() const { return position_ > 0; }
    // Drops a sequence begun.
    void reset();

private:
    const std::vector<key_sequence>& table_;
    std::vector<std::size_t> candidates_;
    std::size_t position_ = 0;
    key_action action_ = key_action::insert_char;
    unsigned char character_ = 0;
};

} // namespace orvane_admin
