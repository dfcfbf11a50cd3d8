#pragma once
// A wide string as text for the text formats (json, list, simple): UTF-8
// for each Unicode scalar value; any other value (an unpaired surrogate, a
// value above U+10FFFF) in the longer bit pattern of the same scheme, whose
// bytes are no well-formed UTF-8. The formats' text writer (json_text) then
// escapes each such byte as the lone surrogate \udcXX, which the JSON reader
// turns back into the byte, and the reader's UTF-8 decoding of a wide
// string turns the bytes back into the value (five to seven bytes for the
// values above 0x1FFFFF, so every 32-bit value comes back).

#include <string>
#include <string_view>

namespace orvane_admin {

std::string wide_text(std::wstring_view text);

} // namespace orvane_admin
