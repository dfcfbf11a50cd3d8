#pragma once
// The keys the line editor and the hidden prompts know, as the byte
// sequences terminals send for them, and the recognition of those sequences
// in a stream of bytes. A printable byte (a blank, a visible ASCII
// character, or a byte of a UTF-8 character) is an ordinary character.
// Escape sequences are read whole by their shape (ESC and one character,
// or ESC [ and ESC O followed by parameters up to a final character), so
// that a key the table lacks (the F-keys, Alt and most letters) is dropped
// as a whole, and so is every control character the
// table lacks: neither ever reaches a line.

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
    kill_to_start = 17,    // Ctrl-U
    kill_word_before = 18, // Ctrl-W: back to the blank before the word
    delete_or_end = 19,    // Ctrl-D: the character under the cursor; on an empty line the end of input
    delete_char = 20,      // Delete: the character under the cursor
};

struct key_sequence {
    key_action action;
    std::vector<int> bytes;
};

// The key table: single bytes, and sequences that begin with ESC. When two
// entries are alike the earlier one wins.
extern const std::vector<key_sequence> key_sequences;

// Recognises one key at a time: feed it bytes until it answers with a key,
// an ordinary character or a dropped sequence, then it starts over with the
// next byte. A control character, or a byte outside the shape of the
// sequence begun, ends that sequence unrecognised and counts on its own:
// ESC and then Enter is Enter.
class key_matcher {
public:
    enum class outcome {
        need_more, // a sequence is begun
        key,       // a key of the table
        ordinary,  // a printable byte
        dropped,   // a sequence or control character the table lacks
    };

    // Bytes a sequence may take; a longer one is dropped where it stands.
    static constexpr std::size_t max_sequence = 16;

    explicit key_matcher(const std::vector<key_sequence>& table = key_sequences);

    outcome feed(unsigned char byte);

    // After outcome::key: the key's action; otherwise key_action::insert_char.
    key_action action() const { return action_; }
    // After outcome::ordinary: the byte.
    unsigned char character() const { return character_; }
    // Whether bytes of an unfinished sequence are held.
    bool pending() const { return !held_.empty(); }
    // Drops a sequence begun.
    void reset() { held_.clear(); }

private:
    // The outcome of a byte that begins nothing held before.
    outcome single(unsigned char byte);
    // The key the sequence held names, or dropped.
    outcome finish();

    const std::vector<key_sequence>& table_;
    std::vector<int> held_;
    key_action action_ = key_action::insert_char;
    unsigned char character_ = 0;
};

} // namespace orvane_admin
