// UTF-8 conversion of wide characters, chars and wide strings.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <string>

#include "srl/xml/chr_cvt_utf8.h"

namespace {

// The tests here run the UTF-8 converter on in-memory string streams, one shared const converter
// serving all but the last. encode() turns a single wide character into bytes, and decoding is
// judged by four things: the result, the character left behind, the end-of-file state and the
// bytes consumed. Single characters come first, then char values as code points up to 0xFF, then
// whole strings and their buffering. The last test derives its own converter to show that the char
// and string operations call the overridable wide-character functions.
const trel::chr_cvt_utf8 utf8;

// Yields an empty string when the converter writes nothing, which differs from the one-byte string
// that character 0 gives.
std::string encode(wchar_t c)
{
    std::ostringstream os;
    utf8.to_mb(c, os);
    return os.str();
}

// Bytes consumed from a stream whose state may be failed.
std::streamoff consumed(std::istringstream& is)
{
    // tellg() returns -1 on a failed stream, so the state is cleared first. This wipes the eof
    // flag too, so a caller must look at eof() before calling.
    is.clear();
    return is.tellg();
}

TEST(utf8, encodes_and_decodes_every_length)
{
    struct row {
        std::uint32_t code;
        const char* bytes;
        std::size_t length;
    };
    // The rows sit on both sides of each length boundary: 0x7F/0x80, 0x7FF/0x800 and
    // 0xFFFF/0x10000. For 0x20AC the bits split 0010 | 000010 | 101100, which gives E2 82 AC. The
    // rows from 0x10000 up need a wchar_t wider than 16 bits.
    const row rows[] = {
        {0x00, "\x00", 1},
        {0x41, "A", 1},
        {0x7F, "\x7F", 1},
        {0x80, "\xC2\x80", 2},
        {0xE9, "\xC3\xA9", 2},
        {0x7FF, "\xDF\xBF", 2},
        {0x800, "\xE0\xA0\x80", 3},
        {0x20AC, "\xE2\x82\xAC", 3},
        {0xD800, "\xED\xA0\x80", 3}, // surrogates are encoded like any 3-byte value
        {0xFFFF, "\xEF\xBF\xBF", 3},
        {0x10000, "\xF0\x90\x80\x80", 4},
        {0x1F600, "\xF0\x9F\x98\x80", 4},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // The length is given because the first row is a NUL byte, which would otherwise end the
        // string at length 0.
        const std::string bytes(r.bytes, r.length);
        EXPECT_EQ(encode(static_cast<wchar_t>(r.code)), bytes);

        std::istringstream is(bytes + "z");
        wchar_t c = L'?';
        ASSERT_TRUE(utf8.to_wc(is, c));
        EXPECT_EQ(static_cast<std::uint32_t>(c), r.code);
        EXPECT_EQ(is.get(), 'z'); // exactly one character consumed
    }
}

TEST(utf8, leaves_out_what_it_cannot_express)
{
    // 0x110000 is the first value past the last code point. The WCHAR_MIN entry counts on a signed
    // wchar_t: with an unsigned one it would be 0, which does encode to a byte.
    for (const wchar_t c : {wchar_t(0x110000), wchar_t(0x7FFFFFFF), wchar_t(-1), wchar_t(WCHAR_MIN)}) {
        SCOPED_TRACE(static_cast<long>(c));
        EXPECT_EQ(encode(c), "");
    }
    std::wstring s = L"a";
    // A character that cannot be expressed is skipped without ending the string, so what follows
    // it must still come out.
    s += wchar_t(0x110000);
    s += L"\u00e9";
    s += wchar_t(-5);
    s += L"b";
    std::ostringstream os;
    utf8.to_mbs(s, os);
    // The literal is split because b is a hex digit and would otherwise be taken into the \xA9
    // escape.
    EXPECT_EQ(os.str(), "a\xC3\xA9" "b");
}

TEST(utf8, invalid_and_truncated_sequences)
{
    struct row {
        const char* name;
        std::string bytes;
        bool ok;
        std::uint32_t code; // when ok
        std::streamoff consumed;
        bool at_end;
    };
    // The offending byte counts as consumed: in C3 'A' 'z' the lead asks for one more byte, 'A' is
    // taken and refused, and 2 are gone. A bad middle byte still costs all 3 bytes of its
    // sequence. The overlong and oversized forms are decoded by their bits alone: F7 BF BF BF
    // gives 7 << 18 plus 0x3FFFF, which is 0x1FFFFF.
    const row rows[] = {
        {"stray continuation byte", "\x80z", false, 0, 1, false},
        {"last continuation value", "\xBFz", false, 0, 1, false},
        {"lead byte F8", "\xF8z", false, 0, 1, false},
        {"lead byte FF", "\xFFz", false, 0, 1, false},
        {"2-byte, bad continuation", "\xC3" "Az", false, 0, 2, false},
        {"3-byte, bad last byte", "\xE2\x82" "Az", false, 0, 3, false},
        {"3-byte, bad middle byte", "\xE2" "A\x82z", false, 0, 3, false},
        {"4-byte, bad last byte", "\xF0\x9F\x98" "Az", false, 0, 4, false},
        {"empty input", "", false, 0, 0, true},
        {"2-byte cut short", "\xC3", false, 0, 1, true},
        {"3-byte lead alone", "\xE2", false, 0, 1, true},
        {"3-byte cut short", "\xE2\x82", false, 0, 2, true},
        {"4-byte cut short", "\xF0\x9F\x98", false, 0, 3, true},
        {"overlong NUL taken as decoded", "\xC0\x80z", true, 0, 2, false},
        {"largest 4-byte form taken as decoded", "\xF7\xBF\xBF\xBFz", true, 0x1FFFFF, 4, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::istringstream is(r.bytes);
        wchar_t c = L'?';
        EXPECT_EQ(utf8.to_wc(is, c), r.ok);
        // On failure the character must keep the value it had before the call.
        EXPECT_EQ(static_cast<std::uint32_t>(c), r.ok ? r.code : std::uint32_t(L'?'));
        // Has to come before consumed(), which clears the eof flag.
        EXPECT_EQ(is.eof(), r.at_end);
        EXPECT_EQ(consumed(is), r.consumed);
    }
}

TEST(utf8, white_space_is_a_character)
{
    std::istringstream is(" \n\tx");
    ASSERT_TRUE(is.flags() & std::ios_base::skipws);
    std::wstring seen;
    // The loop ends when to_wc returns false at the end of the input.
    for (wchar_t c = 0; utf8.to_wc(is, c);)
        seen += c;
    EXPECT_EQ(seen, L" \n\tx");
    // The converter turns skipws off on the caller's stream and leaves it off.
    EXPECT_FALSE(is.flags() & std::ios_base::skipws);
}

TEST(utf8, char_values_are_latin1_code_points)
{
    struct row {
        char c;
        const char* bytes;
    };
    // Where char is signed, '\xE9' is negative; it must be widened as 0xE9, not sign-extended, to
    // give C3 A9.
    const row rows[] = {{'A', "A"}, {'\xE9', "\xC3\xA9"}, {'\x80', "\xC2\x80"}, {'\xFF', "\xC3\xBF"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        std::ostringstream os;
        utf8.to_mb(r.c, os);
        EXPECT_EQ(os.str(), r.bytes);
        std::istringstream is(os.str());
        char back = '?';
        ASSERT_TRUE(utf8.to_wc(is, back));
        EXPECT_EQ(back, r.c);
    }

    // Above 0xFF, or no character at all: false, the char keeps its value.
    for (const char* text : {"\xE2\x82\xAC", "\xC4\x80", "\x80", ""}) {
        SCOPED_TRACE(text);
        std::istringstream is(text);
        char c = '?';
        // C4 80 is 0x100, the first code point that no longer fits; the lone 0x80 and the empty
        // text fail in decoding itself.
        EXPECT_FALSE(utf8.to_wc(is, c));
        EXPECT_EQ(c, '?');
    }
}

TEST(utf8, wide_strings)
{
    struct row {
        const char* name;
        std::wstring before;
        std::string bytes;
        bool ok;
        std::wstring after;
    };
    // What matters is where a sequence breaks. Cut off by the end of input, it is dropped and the
    // call succeeds; broken by a wrong byte, the call fails and even the good "ab" before it is
    // not appended.
    const row rows[] = {
        {"mixed lengths", L"", "h\xC3\xA9 \xE2\x82\xAC\n\xF0\x9F\x98\x80", true, L"h\u00e9 \u20ac\n\U0001F600"},
        {"appends to what is there", L"xy", "z", true, L"xyz"},
        {"empty input", L"xy", "", true, L"xy"},
        {"lead byte at the end dropped", L"", "ab\xE2", true, L"ab"},
        {"sequence cut short at the end dropped", L"", "ab\xF0\x9F\x98", true, L"ab"},
        {"invalid byte before the end", L"s", "ab\x80" "cd", false, L"s"},
        {"bad continuation before the end", L"", "ab\xC3" "Acd", false, L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::istringstream is(r.bytes);
        std::wstring s = r.before;
        EXPECT_EQ(utf8.to_wcs(is, s), r.ok);
        EXPECT_EQ(s, r.after);
    }
}

TEST(utf8, long_wide_strings_cross_the_buffer)
{
    // 600 characters of every length, so that the 256-character buffer fills twice.
    std::wstring text;
    // i % 4 picks the encoded length, 1 to 4 bytes, and adding i varies the character. 600
    // characters fill the buffer twice (512) and leave 88 for a final partial append.
    for (int i = 0; i < 600; ++i) {
        const wchar_t pick[] = {L'a', wchar_t(0xE9 + i % 7), wchar_t(0x20AC + i), wchar_t(0x1F600 + i)};
        text += pick[i % 4];
    }
    std::ostringstream os;
    utf8.to_mbs(text, os);
    std::istringstream is(os.str());
    std::wstring back;
    ASSERT_TRUE(utf8.to_wcs(is, back));
    EXPECT_EQ(back, text);

    // A failure after a full buffer keeps the characters appended with it and
    // drops those still gathered.
    std::istringstream bad(std::string(300, 'a') + "\x80" + "b");
    std::wstring s;
    EXPECT_FALSE(utf8.to_wcs(bad, s));
    // Of the 300 good characters 256 were already appended, and the 44 still in the buffer are
    // lost.
    EXPECT_EQ(s, std::wstring(256, L'a'));
}

// The char and string operations go through the wide-character slots.
class shouting_cvt : public trel::chr_cvt_utf8 {
public:
    // Declaring the wide overload hides the inherited char one, so it is redeclared and forwarded.
    // Without this, to_mb('q', os) would widen the char and call the wide overload directly,
    // bypassing the base's char path.
    void to_mb(char c, std::ostream& os) const override { chr_cvt_utf8::to_mb(c, os); }
    void to_mb(wchar_t c, std::ostream& os) const override
    {
        chr_cvt_utf8::to_mb(c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c, os);
    }
    bool to_wc(std::istream& is, char& c) const override { return chr_cvt_utf8::to_wc(is, c); }
    bool to_wc(std::istream& is, wchar_t& c) const override
    {
        const bool ok = chr_cvt_utf8::to_wc(is, c);
        if (ok && c == L'X')
            c = L'+';
        return ok;
    }
};

TEST(utf8, char_and_string_operations_use_the_wide_character_slots)
{
    const shouting_cvt cvt;
    std::ostringstream os;
    cvt.to_mb('q', os);
    cvt.to_mbs(L"ab\u00e9", os);
    EXPECT_EQ(os.str(), "QAB\xC3\xA9");

    // The char read takes just the first X, so the string read that follows sees "aX".
    std::istringstream is("XaX");
    char c = 0;
    ASSERT_TRUE(cvt.to_wc(is, c));
    EXPECT_EQ(c, '+');
    std::wstring s;
    ASSERT_TRUE(cvt.to_wcs(is, s));
    EXPECT_EQ(s, L"a+");
}

} // namespace
