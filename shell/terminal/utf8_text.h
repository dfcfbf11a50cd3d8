#pragma once
// Text as a terminal shows it: UTF-8 characters, each taking 0, 1 or 2
// columns (combining marks none, wide East Asian characters two). The line
// editor keeps only printable characters: control characters and bytes that
// make no character become '?', so what is shown, edited and recorded is
// the same text.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_admin {

// The character at the start of `text`: its length in bytes, 0 when the
// bytes there make no character (a stray or missing continuation byte, an
// overlong form, a surrogate, a value past U+10FFFF). `code` gets its value.
std::size_t decode_utf8(std::string_view text, char32_t& code);

// Columns a character takes on a terminal: 0, 1 or 2; -1 for a control
// character or one the terminal cannot show.
int char_width(char32_t code);

// The text with every control character and every byte sequence that makes
// no printable character replaced by one '?'.
std::string printable(std::string_view text);

// Columns a printable text takes on one row.
std::size_t display_width(std::string_view text);

// Byte offsets of the neighbouring characters of a printable text: the
// start of the character after the one at `at` (the size at the end), and
// the start of the one before `at` (0 at the start).
std::size_t next_char(std::string_view text, std::size_t at);
std::size_t previous_char(std::string_view text, std::size_t at);

// Puts typed bytes together into characters. A byte that cannot continue
// the sequence held breaks it off: the sequence is invalid, and that byte
// is fed again, since it may begin a character of its own.
class utf8_assembler {
public:
    enum class outcome {
        need_more, // the byte begins or continues a character
        character, // text() holds one whole printable character
        invalid,   // the byte (with those held before it) makes no printable character
        broken,    // the bytes held make no character; feed this byte again
    };

    outcome feed(unsigned char byte);
    // After outcome::character: the character's bytes.
    const std::string& text() const { return held_; }
    // Whether bytes of an unfinished character are held.
    bool pending() const { return expected_ > 0; }
    // Drops a character begun; whether any byte was held.
    bool abandon();

private:
    std::string held_;
    std::size_t expected_ = 0;
};

// Feeds a typed byte to the assembler and hands `put` what it makes: a whole
// character, or "?" for bytes that make none (a byte that broke a
// character off is then fed again, as it may begin one of its own).
template <class Put>
void take_typed_byte(utf8_assembler& typed, unsigned char byte, const Put& put)
{
    switch (typed.feed(byte)) {
    case utf8_assembler::outcome::need_more:
        return;
    case utf8_assembler::outcome::character:
        put(typed.text());
        return;
    case utf8_assembler::outcome::invalid:
        put(std::string("?"));
        return;
    case utf8_assembler::outcome::broken:
        put(std::string("?"));
        take_typed_byte(typed, byte, put);
        return;
    }
}

} // namespace orvane_admin
