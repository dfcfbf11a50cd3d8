/*
 * Walks the text once, byte by byte for ASCII and by decoded character beyond it, building the
 * result in a new string.
 */
#include "shell/printable_name.h"

#include "srl/json/json_utf8.h"

namespace orvane_admin {

std::string printable_name(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += byte < 0x20 || byte == 0x7f ? '?' : text[i];
            ++i;
            continue;
        }
        const trel::json_utf8::character c = trel::json_utf8::next(text, i);
        // Non-ASCII codes up to 0x9f are the C1 controls, U+0080 to U+009F.
        if (!c.well_formed || c.code <= 0x9f)
            out += '?';
        else
            out.append(text, i, c.length);
        i += c.length;
    }
    return out;
}

} // namespace orvane_admin
