/*
 * Converts the raw bytes of a NaN to "nan:" plus hexadecimal digits and back. Both directions put
 * the last byte first, so they undo each other.
 */
#include "srl/json/json_nan.h"

#include "srl/json/json_text.h"

namespace trel::json_nan {

// The bytes 01 00 c0 7f give "nan:7fc00001".
std::string text_of_bits(const unsigned char* p, std::size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "nan:";
    for (std::size_t i = n; i > 0; --i) {
        out += digits[p[i - 1] >> 4];
        out += digits[p[i - 1] & 15];
    }
    return out;
}

bool bits_of_text(std::string_view text, std::size_t n, unsigned char* out)
{
    static constexpr std::string_view prefix = "nan:";
    // The length must match exactly, 12 characters for a 4-byte value, so every index below is in
    // range.
    if (text.size() != prefix.size() + 2 * n || text.substr(0, prefix.size()) != prefix)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = json_text::hex_digit(text[prefix.size() + 2 * i]);
        const int lo = json_text::hex_digit(text[prefix.size() + 2 * i + 1]);
        // On a bad digit, out may already be partly filled.
        if (hi < 0 || lo < 0)
            return false;
        out[n - 1 - i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

} // namespace trel::json_nan
