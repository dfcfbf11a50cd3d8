#pragma once
// The texts the seeding program stores in app::Note objects (its "texts"
// run), for the tests that read them back through every output format:
// every control character (NUL included, DEL and C1 besides), non-ASCII
// text, the characters formats escape, and bytes that are not UTF-8, in
// narrow and wide strings, sequence items and map keys and values. No
// reflection here: the tests compare against these without defining the
// class in their own process.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace text_samples {

struct note_text {
    std::int32_t n;
    std::string text;
    std::wstring wide;
    // The wide text in UTF-8.
    std::string wide_utf8;
    std::vector<std::string> lines;
    std::map<std::string, std::string> tags;
};

inline std::string every_control()
{
    std::string text;
    for (int c = 0; c < 0x20; ++c)
        text.push_back(static_cast<char>(c));
    return text + "\x7f\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f";
}

// The notes in the order they are stored; note 1 is committed twice, its
// wide text changed the second time.
inline std::vector<note_text> notes()
{
    return {
        {0, every_control() + " Zo\xc3\xab \xe6\x9d\xb1 \xf0\x9f\x98\x80 \" \\ / < > & ' \xef\xbf\xbe",
         std::wstring(L"\0\x1b[31m\n Zo\u00eb \u6771 \U0001F600 \u0085", 17),
         std::string("\0\x1b[31m\n Zo\xc3\xab \xe6\x9d\xb1 \xf0\x9f\x98\x80 \xc2\x85", 24),
         {"one\ntwo", "\x1b]0;title\x07", ""},
         {{"k\x01\n", "v\t\x1b"}, {"plain", "<&>"}}},
        {1, "stray \xff\xfe \xc3( \xed\xa0\x80 \xc0\xaf end", L"plain, changed", "plain, changed", {"\x9b" "2J"}, {}},
    };
}

// Note 1's wide text before the change.
inline const wchar_t* first_wide() { return L"plain"; }

} // namespace text_samples
