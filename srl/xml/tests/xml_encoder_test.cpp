// Escaping of text and decoding of entities.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "srl/xml/xml_encoder.h"

namespace {

// Runs strings through trel::xml_encoder in both directions and compares the full output. Escaping
// takes a string; decoding takes a stream, which it reads up to a terminator that stays unread.
// The decoding test uses one encoder for all its rows, so state left behind by one text would
// spoil the next.
TEST(xml_encoder, escapes_markup_only)
{
    struct row {
        std::string text;
        std::string escaped;
    };
    // Existing entities get no special treatment: the ampersand of "&amp;" is escaped again. The
    // NUL row gives its length because the literal would otherwise end after "nul".
    const row rows[] = {
        {"a < b & c >", "a &lt; b &amp; c &gt;"},
        {"&amp;", "&amp;amp;"},
        {"'quotes' \"stay\"", "'quotes' \"stay\""},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"", ""},
    };
    const trel::xml_encoder<> encoder;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        std::ostringstream os;
        encoder.escape(os, r.text);
        EXPECT_EQ(os.str(), r.escaped);
    }
    static_assert(trel::xml_encoder<>::entity_count == 3);
}

TEST(xml_encoder, decodes_up_to_the_terminator)
{
    struct row {
        const char* name;
        std::string input;
        std::string text;
        std::string left; // what stays in the input
    };
    // A broken entity costs the text up to the terminator: "a&bogus; b<" yields "a", with '<'
    // still to be read.
    const row rows[] = {
        {"plain text", "a b<x", "a b", "<x"},
        {"the three entities", "&lt;&gt;&amp;x<", "<>&x", "<"},
        {"escaped text comes back", "a &lt; b &amp; c &gt;<", "a < b & c >", "<"},
        {"unknown entity swallows the rest", "a&bogus; b<", "a", "<"},
        {"lone ampersand", "a & b<", "a ", "<"},
        {"entity cut off by the terminator", "a&lt<", "a", "<"},
        {"end of input ends the text", "a&amp;b", "a&b", ""},
        {"line breaks and blanks kept", "  \n<", "  \n", "<"},
    };
    trel::xml_encoder<> encoder;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::istringstream in(r.input);
        std::ostringstream out;
        encoder.decode(out, in, '<');
        EXPECT_EQ(out.str(), r.text);
        // Decoding may have hit the end of input, and getline reads nothing from a stream in that
        // state.
        in.clear();
        std::string left;
        std::getline(in, left, '\0');
        EXPECT_EQ(left, r.left);

        // Nothing of an unfinished entity carries over into the next text.
        std::istringstream next("x&gt;y<");
        std::ostringstream text;
        encoder.decode(text, next, '<');
        EXPECT_EQ(text.str(), "x>y");
    }
}

} // namespace
