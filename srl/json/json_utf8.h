#pragma once
// UTF-8 for the wide strings of JSON text.
//
// Writing takes Unicode scalar values only (0 to U+10FFFF without the
// surrogates), so that what is written is well-formed UTF-8. Reading takes
// what the bit patterns of two- to seven-byte sequences express (the five-
// to seven-byte ones are how text carries wide values above 0x1FFFFF, up to
// the 32 bits of a wide character); a byte that does not begin a complete
// sequence stands for itself (U+0080 to U+00FF), so no byte of the text is
// lost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trel::json_utf8 {

// One character of text read strictly: a well-formed sequence (shortest
// form, no surrogate, at most U+10FFFF) gives its code point and length;
// any other byte gives itself, length 1 and well_formed false.
struct character {
    std::uint32_t code;
    std::size_t length;
    bool well_formed;
};
character next(std::string_view text, std::size_t at);

// c is a Unicode scalar value.
bool is_scalar(wchar_t c);
// Every character of s is a Unicode scalar value.
bool is_scalar(std::wstring_view s);
// Appends the UTF-8 bytes of a scalar value c.
void append(std::string& out, wchar_t c);
// The characters of UTF-8 text.
std::wstring decode(std::string_view text);

} // namespace trel::json_utf8
