/*
 * Makes XML out of any bytes: name turns a text into an element name, and write puts a text on a
 * stream as character data. write decodes one character at a time and copies unchanged runs in one
 * piece; the others become a named entity, a decimal reference or, where XML 1.0 has no place for
 * the value, the empty element of write_char.
 */
#include "shell/print/xml_text.h"

#include <fmt/format.h>

#include "srl/json/json_text.h"
#include "srl/json/json_utf8.h"

namespace trel::xml_text {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ASCII only: every parser takes these names, whatever edition of the name
// rules it knows.
bool name_character(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'; }

// The text of a character XML 1.0 holds but which is not written as it is;
// null for one written as it is.
const char* entity(std::uint32_t c)
{
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    default:
        return nullptr;
    }
}

bool held_by_xml(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// XML holds these, but a parser turns a raw carriage return into a line feed; written as a
// reference it comes back unchanged.
bool reference_needed(std::uint32_t c) { return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x7F && c <= 0x9F); }

} // namespace

// "trel::object_id" becomes "trel.object_id" and "map<int, 3>" becomes "map-int--3-". Different
// texts can end up as the same name, so it cannot be turned back.
std::string name(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            out += '.';
            ++i;
        } else {
            out += name_character(text[i]) ? text[i] : '-';
        }
    }
    // A name may not start with a digit, hyphen or dot: "3d" becomes "_3d", and an empty text "_".
    if (out.empty() || !(ascii_letter(out.front()) || out.front() == '_'))
        out.insert(out.begin(), '_');
    return out;
}

void write_char(std::ostream& os, std::uint32_t code)
{
    os << fmt::format("<{} code=\"{:04x}\"/>", char_element, code);
}

void write(std::ostream& os, std::string_view text)
{
    std::size_t start = 0;
    std::size_t i = 0;
    const auto flush = [&] { os.write(text.data() + start, static_cast<std::streamsize>(i - start)); };
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const json_utf8::character c =
            byte < 0x80 ? json_utf8::character{byte, 1, true} : json_utf8::next(text, i);
        // A byte outside well-formed UTF-8 gets a code of its own, offset by the byte's value, so
        // the output still tells which byte it was.
        const std::uint32_t code = c.well_formed ? c.code : json_text::stray_byte_base + byte;
        const char* replaced = entity(code);
        if (!replaced && held_by_xml(code) && !reference_needed(code) && c.well_formed) {
            i += c.length;
            continue;
        }
        // Writes the pending run before i moves on. For "a<b" this puts out "a", then the entity;
        // start moves to 2 and the last flush writes "b".
        flush();
        if (replaced)
            os << replaced;
        else if (c.well_formed && held_by_xml(code))
            os << fmt::format("&#{};", code);
        else
            write_char(os, code);
        i += c.length;
        start = i;
    }
    flush();
}

} // namespace trel::xml_text
