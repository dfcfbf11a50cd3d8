#pragma once
// Reader and writer of the tags of one XML element with N attributes.
//
// The format is a strict subset of XML: start tags with quoted attribute
// values, end tags and text; no declaration, comment, processing instruction,
// empty-element tag or character reference. Tags are read one character at a
// time, names are matched as they arrive (no name strings are built), and
// values are gathered through a fixed buffer.
//
// The reader keeps a row and a column counter over every character it takes
// from the stream, in every call, including attempts that it sets back; the
// syntax errors carry them. The first character read is row 0, column 0; a
// line feed starts the next row at column 0, the next character being
// column 1. The character that ends an element name is looked at, not taken,
// so a '>' there is counted once, when the attribute reader takes it.
//
// Input streams must be seekable (string and file streams): a tag that is not
// the expected one is set back. On a stream that cannot tell its position the
// tag readers answer false and consume nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "srl/xml/char_traits.h"
#include "srl/xml/xml_encoder.h"
#include "srl/xml/xml_syntax_exceptions.h"

namespace trel {

template <std::size_t N, class Traits = char_traits<char>>
class xml_node {
public:
    static constexpr std::size_t attribute_count = N;
    // Longest attribute value the reader takes (an attribute given twice
    // counts both texts). Values are class ids, member names, numbers and
    // object ids; anything longer is bad input, not something to hold.
    static constexpr std::size_t max_value_length = 65536;

    // `name` and the attribute names are static texts; their addresses are kept.
    explicit xml_node(const char* name)
        requires(N == 0)
        : _name(name)
    {
    }
    template <std::size_t M>
        requires(M == N && N > 0)
    xml_node(const char* name, const char* const (&attributes)[M]) : _name(name)
    {
        for (std::size_t i = 0; i < N; ++i)
            _attributes[i] = attributes[i];
    }

    const char* name() const { return _name; }
    const char* attribute_name(std::size_t i) const { return _attributes.at(i); }

    // Attribute values by index in the attribute table. An empty value counts
    // as not set: the writer leaves it out.
    std::string& value(std::size_t i) { return _values.at(i); }
    const std::string& value(std::size_t i) const { return _values.at(i); }

    // '<', the name, then ` name="value"` for every set attribute in index
    // order, then '>'. A null name sets the stream's bad flag.
    void write_begin(std::ostream& os) const
    {
        os.put('<');
        write_name(os, _name);
        for (std::size_t i = 0; i < N; ++i) {
            if (_values[i].empty())
                continue;
            os.put(' ');
            write_name(os, _attributes[i]);
            os.put('=');
            os.put('"');
            _encoder.escape(os, _values[i]);
            os.put('"');
        }
        os.put('>');
    }

    void write_end(std::ostream& os) const
    {
        os.put('<');
        os.put('/');
        write_name(os, _name);
        os.put('>');
    }

    // Reads the start tag of this element and its attributes. When the next
    // tag is another one (white space may come before '<' and after it), or
    // the input ends first, consumes nothing and answers false.
    bool read_begin(std::istream& is)
    {
        const auto start = is.tellg();
        if (start == std::istream::pos_type(-1))
            return false;
        if (take_after_space(is) == '<' && take_name(is))
            return read_attributes(is);
        set_back(is, start);
        return false;
    }

    // Reads the attributes and the closing '>' of a start tag whose name has
    // been read; answers true or throws on malformed input. Every value is
    // cleared first; a value that the table does not name is dropped; an
    // attribute given twice gets both texts, one after the other.
    bool read_attributes(std::istream& is)
    {
        for (auto& v : _values)
            v.clear();
        int c = take_after_space(is);
        while (c != '>') {
            const std::size_t target = read_attribute_name(is, c);
            if (c != '=') {
                c = take_after_space(is);
                if (c != '=')
                    throw exeption_expected_assignment(xml_expected_assignment_text, _row, _col);
            }
            c = take_after_space(is);
            if (c != '"' && c != '\'')
                throw exeption_expected_quotation(xml_expected_quotation_text, _row, _col);
            read_value(is, c, target);
            c = take_after_space(is);
        }
        return true;
    }

    // Reads the end tag of this element (white space may come after '<',
    // after '/' and before '>'), or consumes nothing and answers false.
    bool read_end(std::istream& is)
    {
        const auto start = is.tellg();
        if (start == std::istream::pos_type(-1))
            return false;
        if (take_after_space(is) == '<' && take_after_space(is) == '/' && take_name(is)
            && take_after_space(is) == '>')
            return true;
        set_back(is, start);
        return false;
    }

    std::uint64_t row() const { return _row; }
    std::uint64_t col() const { return _col; }
    // Lets an owner carry one count of the document's rows and columns over
    // several readers.
    void set_position(std::uint64_t row, std::uint64_t col)
    {
        _row = row;
        _col = col;
    }

private:
    using traits = std::istream::traits_type;
    static constexpr std::size_t buffer_size = 64;

    // White space of the C locale.
    static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    static void write_name(std::ostream& os, const char* name)
    {
        if (name)
            os.write(name, static_cast<std::streamsize>(std::strlen(name)));
        else
            os.setstate(std::ios_base::badbit);
    }

    static void set_back(std::istream& is, std::istream::pos_type start)
    {
        is.clear();
        is.seekg(start);
    }

    // The next character as an unsigned byte value, or eof; counted.
    int take(std::istream& is)
    {
        const int c = is.get();
        if (c == traits::eof())
            return c;
        if (c == '\n') {
            ++_row;
            _col = 0;
        } else {
            ++_col;
        }
        return c;
    }

    int take_after_space(std::istream& is)
    {
        int c = 0;
        do
            c = take(is);
        while (is_space(c));
        return c;
    }

    // White space, then the element name exactly, followed (without taking
    // it) by white space, '>' or the end of the input.
    bool take_name(std::istream& is)
    {
        if (!_name || !*_name)
            return false;
        int c = take_after_space(is);
        for (const char* p = _name;;) {
            if (c != static_cast<unsigned char>(*p))
                return false;
            if (*++p == '\0')
                break;
            c = take(is);
        }
        const int next = is.peek();
        return next == traits::eof() || next == '>' || is_space(next);
    }

    // Reads an attribute name that begins with c, leaving in c the white
    // space or '=' that ends it. Answers the index of the table entry it
    // equals, or N.
    std::size_t read_attribute_name(std::istream& is, int& c)
    {
        std::array<std::size_t, N> pos{};
        std::array<bool, N> matching{};
        for (std::size_t i = 0; i < N; ++i)
            matching[i] = _attributes[i] != nullptr;
        for (;;) {
            if (c == traits::eof() || c == '>')
                throw exeption_expected_assignment(xml_expected_assignment_text, _row, _col);
            if (c == '=' || is_space(c))
                break;
            for (std::size_t i = 0; i < N; ++i) {
                if (!matching[i])
                    continue;
                const char expected = _attributes[i][pos[i]];
                if (expected != '\0' && c == static_cast<unsigned char>(expected))
                    ++pos[i];
                else
                    matching[i] = false;
            }
            c = take(is);
        }
        for (std::size_t i = 0; i < N; ++i)
            if (matching[i] && _attributes[i][pos[i]] == '\0')
                return i;
        return N;
    }

    // Reads a value up to the closing `quote` or the end of the input and
    // appends it, decoded, to attribute `target` (dropped when target is N).
    void read_value(std::istream& is, int quote, std::size_t target)
    {
        std::string* value = target < N ? &_values[target] : nullptr;
        char buffer[buffer_size];
        std::size_t n = 0;
        std::size_t length = 0;
        auto flush = [&] {
            if (value) {
                if (value->size() + n > max_value_length)
                    throw_too_long();
                value->append(buffer, n);
            }
            n = 0;
        };
        _encoder.reset();
        for (;;) {
            const int c = take(is);
            if (c == traits::eof() || c == quote)
                break;
            char text = 0;
            if (!_encoder.decode_char(traits::to_char_type(c), text))
                continue;
            if (++length > max_value_length)
                throw_too_long();
            buffer[n++] = text;
            if (n == buffer_size)
                flush();
        }
        flush();
    }

    [[noreturn]] void throw_too_long() const
    {
        throw exception_kmv_xmlnode_base("attribute value too long", _row, _col);
    }

    const char* _name;
    std::array<const char*, N> _attributes{};
    std::array<std::string, N> _values;
    xml_encoder<Traits> _encoder;
    std::uint64_t _row = 0;
    // All ones, so that the first character read is column 0.
    std::uint64_t _col = ~std::uint64_t(0);
};

} // namespace trel
