#pragma once
// Conversion between wide characters and the bytes of a text stream.
//
// The char and wide-string operations of a converter are built on its two
// wchar_t operations, so a converter that replaces those changes all of them.

#include <istream>
#include <ostream>
#include <string>

namespace trel {

class chr_cvt {
public:
    virtual ~chr_cvt();

    // Writes one char value, taken as the code point 0 to 255.
    virtual void to_mb(char c, std::ostream& os) const = 0;
    // Writes one wide character; one that the encoding cannot express is left out.
    virtual void to_mb(wchar_t c, std::ostream& os) const = 0;
    // Reads one character into a char; false (c unchanged) when there is none
    // or its code point is above 0xFF.
    virtual bool to_wc(std::istream& is, char& c) const = 0;
    // Reads one character; false (c unchanged) at the end of the input or on
    // an invalid sequence.
    virtual bool to_wc(std::istream& is, wchar_t& c) const = 0;
    // Writes every character of s that the encoding can express.
    virtual void to_mbs(const std::wstring& s, std::ostream& os) const = 0;
    // Appends the characters up to the end of the input to s; false when an
    // invalid sequence comes before the end.
    virtual bool to_wcs(std::istream& is, std::wstring& s) const = 0;
};

} // namespace trel
