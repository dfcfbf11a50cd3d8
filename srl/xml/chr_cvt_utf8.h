#pragma once
// UTF-8, the encoding of every XML document of the system. Stateless: one
// instance may serve any number of streams and threads.
//
// Reading accepts what the bit patterns express, overlong forms, surrogates
// and 4-byte values above U+10FFFF included; writing leaves out values above
// U+10FFFF (every negative wchar_t among them).

#include <climits>

#include "srl/xml/chr_cvt.h"

namespace trel {

static_assert(sizeof(wchar_t) == 4 && WCHAR_MIN < 0, "wide characters are signed 32-bit numbers");

class chr_cvt_utf8 : public chr_cvt {
public:
    // Bit patterns of UTF-8 bytes.
    static constexpr unsigned char BIT7 = 0x80;
    static constexpr unsigned char LEN2 = 0xC0;
    static constexpr unsigned char LEN3 = 0xE0;
    static constexpr unsigned char LEN4 = 0xF0;
    static constexpr unsigned char LEN2_MASK = 0xE0;
    static constexpr unsigned char LEN3_MASK = 0xF0;
    static constexpr unsigned char LEN4_MASK = 0xF8;
    static constexpr unsigned char CONT = 0x80;
    static constexpr unsigned char CONT_MASK = 0xC0;

    ~chr_cvt_utf8() override;

    // Bytes 0x80 to 0xFF become two-byte sequences, as for Latin-1 text.
    void to_mb(char c, std::ostream& os) const override;
    void to_mb(wchar_t c, std::ostream& os) const override;
    // Turns the stream's skipping of white space off (and leaves it off), so
    // that blanks and line feeds are read as characters. An invalid sequence
    // is consumed: a bad lead byte alone, a multi-byte sequence whole.
    bool to_wc(std::istream& is, char& c) const override;
    bool to_wc(std::istream& is, wchar_t& c) const override;
    void to_mbs(const std::wstring& s, std::ostream& os) const override;
    // A sequence cut short by the end of the input is dropped and the answer
    // is true. On false, characters already appended stay in s.
    bool to_wcs(std::istream& is, std::wstring& s) const override;
};

} // namespace trel
