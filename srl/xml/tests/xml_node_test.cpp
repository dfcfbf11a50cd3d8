// Start and end tags of one element: writing, reading, attribute values,
// entities, syntax errors with their positions.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>

#include "error/exception.h"
#include "srl/xml/xml_node.h"

namespace {

// The place in this table is the index used with value(): 0 is type, 1 is version, 2 is name. The
// rows of the tests list their values in the same order, so reordering the table breaks them.
const char* const member_attributes[] = {"type", "version", "name"};

using member_node = trel::xml_node<3>;

// Gives each case a fresh node, because a node keeps its values and its position counters from one
// call to the next.
member_node member() { return member_node("member", member_attributes); }

using values = std::array<std::string, 3>;

// Gathers the three values so that one comparison covers them; an attribute without a value shows
// up as an empty string.
values values_of(const member_node& n) { return {n.value(0), n.value(1), n.value(2)}; }

// Takes everything up to the first NUL byte or the end of the input, line feeds included. With
// nothing left it returns an empty string and leaves the stream failed, so it has to be the last
// use of the stream.
std::string rest_of(std::istream& is)
{
    std::string rest;
    std::getline(is, rest, '\0');
    return rest;
}

TEST(xml_node, writes_start_tags)
{
    struct row {
        const char* name;
        values v;
        std::string text;
    };
    // The row of raw bytes passes its length, 12, because a string built from the bare literal
    // would end at the NUL in its middle. Only the markup characters are escaped; quotation marks
    // go out as they are.
    const row rows[] = {
        {"no values", {"", "", ""}, "<member>"},
        {"set values in table order, empty ones left out", {"trel::A", "", "x"}, R"(<member type="trel::A" name="x">)"},
        {"all set", {"a", "3", "m"}, R"(<member type="a" version="3" name="m">)"},
        {"markup escaped", {"std::map<a, b >", "", "x&y"},
         R"(<member type="std::map&lt;a, b &gt;" name="x&amp;y">)"},
        {"quotes and other bytes unchanged", {std::string("it's \"q\"\n\0\xC3\xA9", 12), "", ""},
         "<member type=\"" + std::string("it's \"q\"\n\0\xC3\xA9", 12) + "\">"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto n = member();
        for (std::size_t i = 0; i < 3; ++i)
            n.value(i) = r.v[i];
        std::ostringstream os;
        n.write_begin(os);
        n.write_end(os);
        EXPECT_EQ(os.str(), r.text + "</member>");
    }

    trel::xml_node<0> list("memberlist");
    std::ostringstream os;
    list.write_begin(os);
    list.write_end(os);
    EXPECT_EQ(os.str(), "<memberlist></memberlist>");
}

TEST(xml_node, null_names_spoil_the_stream_instead_of_being_written)
{
    std::ostringstream os;
    trel::xml_node<0>(nullptr).write_begin(os);
    EXPECT_TRUE(os.bad());

    // The second name is null, but that matters only once value(1) is set: the first write skips
    // the attribute and succeeds, the second needs the name and sets the stream bad.
    const char* const table[] = {"a", nullptr};
    trel::xml_node<2> n("e", table);
    std::ostringstream fine;
    n.write_begin(fine); // an attribute without a value is not written at all
    EXPECT_TRUE(fine.good());
    EXPECT_EQ(fine.str(), "<e>");
    n.value(1) = "v";
    std::ostringstream spoilt;
    n.write_begin(spoilt);
    EXPECT_TRUE(spoilt.bad());
}

TEST(xml_node, reads_start_tags)
{
    // Numbered pieces make a lost or repeated stretch visible. An escaped ampersand follows v0,
    // v9, v18 and so on, so entities are spread over the whole length.
    const std::string long_value = [] {
        std::string s;
        for (int i = 0; s.size() < 1000; ++i)
            s += "v" + std::to_string(i) + (i % 9 == 0 ? "&amp;" : "");
        return s;
    }();
    std::string long_decoded = long_value;
    // Each round shortens the text by four characters. The loop ends because a decoded ampersand
    // is followed by the next piece's v or by the end, so no new entity can arise.
    for (std::size_t at; (at = long_decoded.find("&amp;")) != std::string::npos;)
        long_decoded.replace(at, 5, "&");

    struct row {
        const char* name;
        std::string text;
        values v;
        std::string rest;
    };
    // Entities that are not understood end their own value but not the tag: in the unknown entity
    // row type becomes a, and name after it is still read as c. A repeated attribute is appended
    // to, so ab and cd give abcd.
    const row rows[] = {
        {"all attributes", R"(<member type="a" version="1" name="n">rest)", {"a", "1", "n"}, "rest"},
        {"no attributes", "<member>x", {"", "", ""}, "x"},
        {"single then double quotes", R"(<member type='a' name="b">)", {"a", "", "b"}, ""},
        {"the other quote inside a value", R"(<member type='say "hi"' name="it's">)", {R"(say "hi")", "", "it's"}, ""},
        {"white space everywhere allowed", " \n< member\ttype = \"a\"\n name\n=\n'b' >x", {"a", "", "b"}, "x"},
        {"unknown attribute ignored", R"(<member color="red" type="a">)", {"a", "", ""}, ""},
        {"names match exactly", R"(<member typ="1" types="2" TYPE="3" type="4">)", {"4", "", ""}, ""},
        {"duplicate attribute concatenated", R"(<member name="ab" type="t" name="cd">)", {"t", "", "abcd"}, ""},
        {"entities decoded", R"(<member type="a&lt;b&gt;c&amp;d">)", {"a<b>c&d", "", ""}, ""},
        {"unknown entity drops the rest of its value only", R"(<member type="a&foo;b" name="c">)", {"a", "", "c"}, ""},
        {"numeric reference is not understood", R"(<member type="a&#60;b" name="c">)", {"a", "", "c"}, ""},
        {"entity cut off by the quote", R"(<member type="a&lt" name="c">)", {"a", "", "c"}, ""},
        {"line break in a value", "<member name=\"a\nb\">", {"", "", "a\nb"}, ""},
        {"empty value", R"(<member type="" name="n">)", {"", "", "n"}, ""},
        {"value longer than the buffer", "<member name=\"" + long_value + "\">", {"", "", long_decoded}, ""},
        {"value of the longest length", "<member name=\"" + std::string(member_node::max_value_length, 'x') + "\">",
         {"", "", std::string(member_node::max_value_length, 'x')}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto n = member();
        // A tag that is read must also clear the attributes it does not mention; without these
        // leftovers a reader that only sets what it finds would pass.
        n.value(0) = n.value(1) = n.value(2) = "stale";
        std::istringstream is(r.text);
        ASSERT_TRUE(n.read_begin(is));
        EXPECT_EQ(values_of(n), r.v);
        // Reading has to stop right behind the closing bracket, since the text that follows
        // belongs to the caller.
        EXPECT_EQ(rest_of(is), r.rest);
    }
}

TEST(xml_node, other_tags_are_left_in_the_stream)
{
    const char* const texts[] = {
        "<memberlist>", "<membe>", "<members type=\"a\">", "<other>", "</member>", "text", "", "   ", "<", "<mem",
        "<Member>", "< ",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto n = member();
        n.value(0) = "kept";
        std::istringstream is(std::string("  ") + text);
        // Starting at 2 instead of 0 tells a return to the place of the call from a plain rewind
        // to the beginning. The blanks in front are already behind the reader.
        is.seekg(2);
        EXPECT_FALSE(n.read_begin(is));
        // Several texts end before the tag is decided, so the reader has to clear the end-of-file
        // state as well as go back.
        EXPECT_TRUE(is.good());
        EXPECT_EQ(is.tellg(), 2);
        // A tag that does not match leaves the old values alone, unlike a matching one, which
        // clears them.
        EXPECT_EQ(n.value(0), "kept");
    }

    // A "member" start tag offered to the reader of "memberlist".
    trel::xml_node<0> list("memberlist");
    std::istringstream is(R"(<member type="a">)");
    // The names agree up to the r of member, so the refusal comes late. Because the stream is set
    // back, a caller can offer the same tag to one node after another, as the next lines do.
    EXPECT_FALSE(list.read_begin(is));
    EXPECT_EQ(is.tellg(), 0);
    EXPECT_TRUE(member().read_begin(is));
}

// An end tag that does not fit, is cut short or holds anything after the name except blanks is
// reported as not found, with the stream set back. Unlike a start tag, it raises no syntax error
// here.
TEST(xml_node, reads_end_tags)
{
    struct row {
        const char* text;
        bool found;
        const char* rest;
    };
    const row rows[] = {
        {"</member>rest", true, "rest"},
        {" \n< / member\t>rest", true, "rest"},
        {"</memberlist>", false, nullptr},
        {"</membe>", false, nullptr},
        {"</member x>", false, nullptr},
        {"<member>", false, nullptr},
        {"</member", false, nullptr},
        {"</", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto n = member();
        std::istringstream is(r.text);
        ASSERT_EQ(n.read_end(is), r.found);
        // The rest is null in rows without a match, and a string must not be compared with a null
        // pointer.
        if (r.found) {
            EXPECT_EQ(rest_of(is), r.rest);
        } else {
            EXPECT_TRUE(is.good());
            EXPECT_EQ(is.tellg(), 0);
        }
    }
}

TEST(xml_node, syntax_errors_name_the_fault_and_where)
{
    struct row {
        const char* name;
        std::string text;
        bool quotation; // else assignment
        const char* what;
    };
    // Columns count from 0 on the first row: in the first case the bracket is the thirteenth
    // character, col 12. A line feed takes col 0 of the row it opens, so later rows start at col
    // 1, and the x in the last case is at row 3 col 2. When the input ends, the last character
    // read is named. An input that stops after the full element name is an error, while one that
    // stops inside the name is merely another tag.
    const row rows[] = {
        {"'>' right after a name", "<member type>", false, "XML attribute name not followed by '=' on row 0 col 12"},
        {"'>' after a name and blanks", "<member type  >", false, "XML attribute name not followed by '=' on row 0 col 14"},
        {"another name instead of '='", "<member type  x=\"1\">", false, "XML attribute name not followed by '=' on row 0 col 14"},
        {"input ends in the element name", "<member", false, "XML attribute name not followed by '=' on row 0 col 6"},
        {"input ends in an attribute name", "<member type", false, "XML attribute name not followed by '=' on row 0 col 11"},
        {"input ends in a value", "<member type=\"abc", false, "XML attribute name not followed by '=' on row 0 col 16"},
        {"input ends after a value", "<member type=\"a\"", false, "XML attribute name not followed by '=' on row 0 col 15"},
        {"empty-element tag", "<member type=\"a\" />", false, "XML attribute name not followed by '=' on row 0 col 18"},
        {"value without quotes", "<member type=a>", true, "XML attribute value not begun by a quotation mark or an apostrophe on row 0 col 13"},
        {"no value at all", "<member type=>", true, "XML attribute value not begun by a quotation mark or an apostrophe on row 0 col 13"},
        {"input ends after '='", "<member type = ", true, "XML attribute value not begun by a quotation mark or an apostrophe on row 0 col 14"},
        {"rows count line feeds", "\n<member\n name=\n x>", true, "XML attribute value not begun by a quotation mark or an apostrophe on row 3 col 2"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto n = member();
        std::istringstream is(r.text);
        try {
            n.read_begin(is);
            ADD_FAILURE() << "no exception";
        } catch (const trel::exeption_expected_quotation& e) {
            EXPECT_TRUE(r.quotation);
            EXPECT_STREQ(e.what(), r.what);
        } catch (const trel::exeption_expected_assignment& e) {
            EXPECT_FALSE(r.quotation);
            EXPECT_STREQ(e.what(), r.what);
        }
    }
}

TEST(xml_node, syntax_errors_stand_outside_the_system_exceptions)
{
    // A handler for trel::exception alone does not catch these errors; code that reads documents
    // needs a second handler for their own base class.
    static_assert(std::is_base_of_v<trel::exception_kmv_xmlnode_base, trel::exeption_expected_assignment>);
    static_assert(std::is_base_of_v<trel::exception_kmv_xmlnode_base, trel::exeption_expected_quotation>);
    static_assert(std::is_base_of_v<std::exception, trel::exception_kmv_xmlnode_base>);
    static_assert(!std::is_base_of_v<trel::exception, trel::exception_kmv_xmlnode_base>);
    // The constructor takes the bare text and appends the row and the column itself.
    const trel::exeption_expected_quotation e(trel::xml_expected_quotation_text, 3, 17);
    EXPECT_STREQ(e.what(), "XML attribute value not begun by a quotation mark or an apostrophe on row 3 col 17");
}

TEST(xml_node, values_beyond_the_longest_length_are_refused)
{
    const std::size_t max = member_node::max_value_length;
    // The limit holds for the joined value of a repeated attribute too: with an even limit, max /
    // 2 + 1 and max / 2 characters add up to max + 1, though neither part is too long alone.
    const std::string texts[] = {
        "<member name=\"" + std::string(max + 1, 'x') + "\">",
        "<member color=\"" + std::string(max + 1, 'x') + "\">", // dropped or not, still bad input
        "<member name=\"" + std::string(max / 2 + 1, 'x') + "\" name=\"" + std::string(max / 2, 'y') + "\">",
        "<member name=\"" + std::string(max + 1, 'x'), // no closing quote either
    };
    for (const auto& text : texts) {
        // Only the beginning is traced, since these texts are longer than the limit.
        SCOPED_TRACE(text.substr(0, 20));
        auto n = member();
        std::istringstream is(text);
        try {
            n.read_begin(is);
            ADD_FAILURE() << "no exception";
        } catch (const trel::exception_kmv_xmlnode_base& e) {
            // Searching backwards from position 0 can match only at the start, so this compares
            // the beginning and leaves the column open.
            EXPECT_EQ(std::string(e.what()).rfind("attribute value too long on row 0 col ", 0), 0u) << e.what();
        }
    }
}

TEST(xml_node, counters_run_on_over_calls_and_set_backs)
{
    auto n = member();
    std::istringstream is("<member x=1>");
    // read_end takes '<' and 'm' before it sets the stream back.
    EXPECT_FALSE(n.read_end(is));
    EXPECT_EQ(n.row(), 0u);
    // Two characters were taken, cols 0 and 1. Setting the stream back does not set the counters
    // back.
    EXPECT_EQ(n.col(), 1u);
    EXPECT_THROW(
        {
            try {
                n.read_begin(is);
            } catch (const trel::exeption_expected_quotation& e) {
                // The 1 stands at col 10 of the text; the two characters that read_end took and
                // gave back are counted again, which makes 12.
                EXPECT_STREQ(e.what(), "XML attribute value not begun by a quotation mark or an apostrophe on row 0 col 12");
                // Thrown on so that the surrounding check sees the type after the message has been
                // compared here.
                throw;
            }
        },
        trel::exeption_expected_quotation);

    // An owner can carry one count over several readers.
    auto next = member();
    // Only the row carries through visibly: the line feed that opens the next text raises it from
    // 0 to 1 and starts the column anew, which puts the bracket at col 10.
    next.set_position(n.row(), n.col());
    std::istringstream more("\n<member x>");
    EXPECT_THROW(
        {
            try {
                next.read_begin(more);
            } catch (const trel::exeption_expected_assignment& e) {
                EXPECT_STREQ(e.what(), "XML attribute name not followed by '=' on row 1 col 10");
                throw;
            }
        },
        trel::exeption_expected_assignment);
}

TEST(xml_node, written_values_read_back)
{
    // Every byte but the quotation mark, which values of the format never hold.
    std::string every;
    // Counted in an int, because a char cannot reach 256 and the loop would not end. The quotation
    // mark is left out since it is written unescaped and would close the value early.
    for (int c = 0; c < 256; ++c)
        if (c != '"')
            every += static_cast<char>(c);
    // The third value of the first case looks like an entity. Its ampersand is escaped on writing,
    // and decoding once must give back the same text, not a bracket.
    const values cases[] = {
        {"std::vector<std::map<int, trel::A > >", "7", "&lt; is not an entity here"},
        {every, "", " leading and trailing blanks "},
        {"", "", ""},
    };
    for (const auto& v : cases) {
        auto out = member();
        for (std::size_t i = 0; i < 3; ++i)
            out.value(i) = v[i];
        std::stringstream ss;
        out.write_begin(ss);
        ss << "text";
        out.write_end(ss);

        auto in = member();
        ASSERT_TRUE(in.read_begin(ss));
        EXPECT_EQ(values_of(in), v);
        EXPECT_EQ(ss.get(), 't');
        // Skips the other three letters of the text, so that read_end starts at the end tag.
        ss.ignore(3);
        EXPECT_TRUE(in.read_end(ss));
        EXPECT_EQ(ss.peek(), std::istream::traits_type::eof());
    }
}

// A stream that cannot say where it is.
class unseekable : public std::streambuf {
public:
    explicit unseekable(const std::string& text) : _text(text)
    {
        // The read area points into the member, not the parameter, so the characters live as long
        // as the buffer. The seek functions are not overridden, and those of std::streambuf report
        // failure, so tellg gives -1.
        setg(_text.data(), _text.data(), _text.data() + _text.size());
    }

private:
    std::string _text;
};

TEST(xml_node, needs_a_seekable_stream)
{
    unseekable buf("<member type=\"a\">");
    std::istream is(&buf);
    auto n = member();
    EXPECT_FALSE(n.read_begin(is));
    EXPECT_FALSE(n.read_end(is));
    // Both calls must give up before taking a character, because they could not put it back.
    EXPECT_EQ(is.get(), '<');
}

} // namespace
