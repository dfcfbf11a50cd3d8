/*
 * Encodes wide characters as one to four UTF-8 bytes and decodes them again, a byte at a time on
 * standard streams. The char and whole-string functions go through the two wchar_t functions,
 * which hold the bit arithmetic. The stream's own good and eof flags are the only state carried
 * between calls, and the string reader uses them to tell the end of the input from an invalid
 * sequence.
 */
#include "srl/xml/chr_cvt_utf8.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace trel {

namespace {

// One formatted extraction of a byte, with white space taken as a byte.
bool extract(std::istream& is, unsigned char& byte)
{
    is.unsetf(std::ios_base::skipws);
    char c = 0;
    is >> c;
    // Taking the last byte leaves the stream good; only an attempt beyond it sets eofbit and
    // failbit, so the final character still counts as read.
    if (!is.good())
        return false;
    byte = static_cast<unsigned char>(c);
    return true;
}

void put(std::ostream& os, std::uint32_t byte)
{
    os.put(static_cast<char>(static_cast<unsigned char>(byte)));
}

} // namespace

chr_cvt_utf8::~chr_cvt_utf8() = default;

void chr_cvt_utf8::to_mb(char c, std::ostream& os) const
{
    // Without the step through unsigned char, a negative char would become a negative wide
    // character and be left out. Byte 0xE9 passes as U+00E9 and is written as C3 A9.
    to_mb(static_cast<wchar_t>(static_cast<unsigned char>(c)), os);
}

void chr_cvt_utf8::to_mb(wchar_t c, std::ostream& os) const
{
    const auto u = static_cast<std::uint32_t>(c);
    if (u <= 0x7F) {
        put(os, u);
    } else if (u <= 0x7FF) {
        put(os, LEN2 | (u >> 6));
        put(os, CONT | (u & 0x3F));
    } else if (u <= 0xFFFF) {
        // U+20AC gives E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the low six
        // 0x2C.
        put(os, LEN3 | (u >> 12));
        put(os, CONT | ((u >> 6) & 0x3F));
        put(os, CONT | (u & 0x3F));
    } else if (u <= 0x10FFFF) {
        put(os, LEN4 | (u >> 18));
        put(os, CONT | ((u >> 12) & 0x3F));
        put(os, CONT | ((u >> 6) & 0x3F));
        put(os, CONT | (u & 0x3F));
    }
}

bool chr_cvt_utf8::to_wc(std::istream& is, char& c) const
{
    wchar_t wc = 0;
    if (!to_wc(is, wc) || static_cast<std::uint32_t>(wc) > 0xFF)
        return false;
    c = static_cast<char>(static_cast<unsigned char>(wc));
    return true;
}

bool chr_cvt_utf8::to_wc(std::istream& is, wchar_t& c) const
{
    unsigned char b[4];
    if (!extract(is, b[0]))
        return false;
    if (b[0] < BIT7) {
        c = static_cast<wchar_t>(b[0]);
        return true;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((b[0] & LEN2_MASK) == LEN2) {
        length = 2;
        code = b[0] & 0x1F;
    } else if ((b[0] & LEN3_MASK) == LEN3) {
        length = 3;
        code = b[0] & 0x0F;
    } else if ((b[0] & LEN4_MASK) == LEN4) {
        length = 4;
        code = b[0] & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a character.
        return false;
    }
    // The whole sequence is consumed before it is examined, so that a bad
    // continuation byte never starts the next character.
    for (std::size_t i = 1; i < length; ++i)
        if (!extract(is, b[i]))
            return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b[i] & CONT_MASK) != CONT)
            return false;
        code = (code << 6) | (b[i] & 0x3F);
    }
    c = static_cast<wchar_t>(code);
    return true;
}

void chr_cvt_utf8::to_mbs(const std::wstring& s, std::ostream& os) const
{
    for (const wchar_t c : s)
        to_mb(c, os);
}

bool chr_cvt_utf8::to_wcs(std::istream& is, std::wstring& s) const
{
    // Characters are gathered here so that a long text grows s seldom.
    wchar_t buffer[256];
    std::size_t n = 0;
    for (;;) {
        // A read that ran into the end of the input comes back here, where the last, partly filled
        // buffer is appended.
        if (!is.good()) {
            s.append(buffer, n);
            return true;
        }
        wchar_t c = 0;
        if (to_wc(is, c)) {
            buffer[n++] = c;
            if (n == std::size(buffer)) {
                s.append(buffer, n);
                n = 0;
            }
        } else if (!is.eof()) {
            return false;
        }
    }
}

} // namespace trel
