#pragma once
// How the "xml" format writes names and text, so that each object's line,
// wrapped in one root element, is a namespace-well-formed XML 1.0 document
// that shows safely on a terminal and keeps every character of the data.
//
// Names (class ids and member paths): each "::" becomes ".", every other
// character but an ASCII letter, digit, '_', '-' or '.' becomes '-', and a
// name that would not begin with a letter or '_' gets a leading '_':
//
//   app::Person          app.Person
//   app::Person.name     app.Person.name     (a member reached through a base)
//   std::pair<int, int>  std.pair-int--int-
//
// The format's own names carry the prefix "trel", declared on every object
// element as the namespace "urn:trel".
//
// Text: '<', '>', '&', '"' and '\'' as their entities; tab, line feed and
// carriage return as the character references &#9;, &#10; and &#13;; the
// control characters XML 1.0 holds (U+007F to U+009F) as character
// references too. A character XML 1.0 cannot hold (the other control
// characters, U+0000 among them, U+FFFE and U+FFFF) is written as the
// empty element <trel:char code="XXXX"/> with its code in hexadecimal; a
// byte of text that is not part of well-formed UTF-8 counts as the
// character U+DC00 + byte (U+DC80 to U+DCFF), as in the JSON text. So the
// text is recovered exactly from the parsed document.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace trel::xml_text {

inline constexpr std::string_view namespace_prefix = "trel";
inline constexpr std::string_view namespace_uri = "urn:trel";
inline constexpr std::string_view char_element = "trel:char";

std::string name(std::string_view text);
void write(std::ostream& os, std::string_view text);
// The element that stands for one character XML cannot hold.
void write_char(std::ostream& os, std::uint32_t code);

} // namespace trel::xml_text
