#pragma once
// The content of a JSON string (the text between its quotes) as the system
// writes it wherever text reaches a file, a pipe or a terminal: valid JSON
// for a strict parser, no byte a terminal would act on, and every byte of
// the text recoverable.
//
//   quote, backslash, slash       \"  \\  \/
//   backspace, form feed, line feed, carriage return, tab
//                                 \b  \f  \n  \r  \t
//   other control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F)
//                                 \u00XX
//   a byte that is not part of well-formed UTF-8 (0x80 to 0xFF)
//                                 \udcXX, XX the byte: the lone low
//                                 surrogate U+DC00 + byte, which no UTF-8
//                                 text holds, so parser_json reads it back
//                                 as the byte
//   everything else               as it is (UTF-8 text stays UTF-8)

#include <ostream>
#include <string>
#include <string_view>

namespace trel::json_text {

void write(std::ostream& os, std::string_view text);
std::string escaped(std::string_view text);

// The code of the lone surrogate that stands for a byte outside UTF-8.
constexpr unsigned stray_byte_base = 0xDC00;

// The value of a hexadecimal digit (either case), -1 for another character.
constexpr int hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace trel::json_text
