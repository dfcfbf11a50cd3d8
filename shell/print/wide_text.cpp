/*
 * Encodes each wide character by itself, with no pairing of surrogates: the value's size picks the
 * lead byte's marker and the number of following bytes, which carry six bits each.
 */
#include "shell/print/wide_text.h"

#include <cstdint>

namespace orvane_admin {

std::string wide_text(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto v = static_cast<std::uint32_t>(c);
        // Bytes after the lead byte, and the lead byte's marker bits.
        int more = 0;
        std::uint32_t lead = 0;
        if (v < 0x80) {
            out.push_back(static_cast<char>(v));
            continue;
        }
        if (v < 0x800) {
            more = 1;
            lead = 0xC0;
        } else if (v < 0x10000) {
            more = 2;
            lead = 0xE0;
        } else if (v < 0x200000) {
            more = 3;
            lead = 0xF0;
        } else if (v < 0x4000000) {
            more = 4;
            lead = 0xF8;
        } else if (v < 0x80000000) {
            more = 5;
            lead = 0xFC;
        } else {
            // 32 bits: a lead byte without payload and six more.
            more = 6;
            lead = 0xFE;
        }
        // For 0x20AC, more is 2 and lead 0xE0: shifting by 12 leaves 2, so the lead byte is E2,
        // and the loop adds 82 and AC. With six more bytes the shift would be 36, undefined for a
        // 32-bit value, hence the test.
        out.push_back(static_cast<char>(lead | (more < 6 ? v >> (6 * more) : 0)));
        for (int k = more - 1; k >= 0; --k)
            out.push_back(static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F)));
    }
    return out;
}

} // namespace orvane_admin
