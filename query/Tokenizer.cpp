/*
 * Splits a character stream into tokens on demand and stores them, so that a parser can go back
 * and read them again. get() replays stored tokens and reads from the stream only when _next has
 * reached their end. breakpoint() pushes the current position; one rmpoint(), which keeps the
 * progress, or one backstep(), which returns to that position, must follow for each, innermost
 * first. Going back moves only _next: the stream and the position counters stay at the furthest
 * character consumed.
 */
#include "query/Tokenizer.h"

#include <limits>
#include <locale>
#include <stdexcept>

namespace trel {

namespace {

constexpr std::int32_t counter_max = std::numeric_limits<std::int32_t>::max();

// Counters stop at their largest value rather than wrap.
void count_up(std::int32_t& n)
{
    if (n < counter_max)
        ++n;
}

} // namespace

Tokenizer::token::token(int line, int column, char first, tokentype type)
    : _line(line), _column(column), _text(1, first), _type(type)
{
}

Tokenizer::Tokenizer(std::istream& in) : _in(in) {}

Tokenizer::token Tokenizer::get()
{
    if (_next == _tokens.size())
        _tokens.push_back(read());
    return _tokens[_next++];
}

void Tokenizer::breakpoint() { _breakpoints.push_back(_next); }

void Tokenizer::rmpoint()
{
    if (_breakpoints.empty())
        throw std::logic_error("Tokenizer::rmpoint without breakpoint");
    _breakpoints.pop_back();
}

void Tokenizer::backstep()
{
    if (_breakpoints.empty())
        throw std::logic_error("Tokenizer::backstep without breakpoint");
    _next = _breakpoints.back();
    _breakpoints.pop_back();
}

// Must be called once for every character taken from _in, or the counters drift from the stream. A
// line feed sets the column back to 0.
void Tokenizer::consume(char c)
{
    _text += c;
    count_up(_pos);
    if (c == '\n') {
        count_up(_line);
        _column = 0;
    } else {
        count_up(_column);
    }
}

Tokenizer::token Tokenizer::read()
{
    using tt = token::tokentype;
    constexpr auto eof = std::char_traits<char>::eof();
    // Letters and digits are those of the global locale when reading starts.
    const std::locale locale;
    // The facet belongs to the locale, so locale has to live as long as this reference is used.
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    const auto is_digit = [&](char c) { return ctype.is(std::ctype_base::digit, c); };
    const auto is_alpha = [&](char c) { return ctype.is(std::ctype_base::alpha, c); };

    // Only the end token uses this position, which lies before any separators skipped on the way;
    // other tokens carry the position of their first character.
    const std::int32_t start_line = _line;
    const std::int32_t start_column = _column;

    // Start state: skip what separates tokens; the first character of a token
    // decides its kind.
    for (;;) {
        const auto ci = _in.get();
        if (ci == eof) {
            token t(start_line, start_column, '\0', tt::end_of_input);
            t._text.clear();
            return t;
        }
        const char c = std::char_traits<char>::to_char_type(ci);
        const std::int32_t line = _line;
        const std::int32_t column = _column;
        consume(c);
        // end_of_input serves as the mark for "no single-character token", as no case below
        // assigns it.
        tt single = tt::end_of_input;
        switch (c) {
        case '(': single = tt::open_paren; break;
        case ')': single = tt::close_paren; break;
        case '{': single = tt::open_brace; break;
        case '}': single = tt::close_brace; break;
        case '<': single = tt::open_angle; break;
        case '>': single = tt::close_angle; break;
        case ',': single = tt::comma; break;
        case ';': single = tt::semicolon; break;
        default: break;
        }
        if (single != tt::end_of_input)
            return token(line, column, c, single);

        if (c == '"' || c == '\'') {
            token t(line, column, c, tt::quoted_string);
            t._text.clear();
            read_quoted(t._text, c);
            return t;
        }
        if (is_digit(c) || c == '-' || c == '.') {
            token t(line, column, c, tt::number);
            // A number takes one point at most and a minus only in front: 1.2.3 reads as 1.2 and
            // .3, and 5-3 as 5 and -3.
            bool fraction = c == '.';
            for (;;) {
                const auto ni = _in.peek();
                if (ni == eof)
                    break;
                const char n = std::char_traits<char>::to_char_type(ni);
                if (is_digit(n) || (n == '.' && !fraction)) {
                    fraction = fraction || n == '.';
                    _in.get();
                    consume(n);
                    t._text += n;
                } else {
                    break;
                }
            }
            return t;
        }
        if (is_alpha(c) || c == '_') {
            token t(line, column, c, tt::identifier);
            for (;;) {
                const auto ni = _in.peek();
                if (ni == eof)
                    break;
                const char n = std::char_traits<char>::to_char_type(ni);
                // The character is only peeked at until it is known to belong to the name, so the
                // one that ends it is left for the next token: ns::T<U> gives ns::T, <, U and >.
                if (!(is_alpha(n) || is_digit(n) || n == '_' || n == '.' || n == ':'))
                    break;
                _in.get();
                consume(n);
                t._text += n;
            }
            return t;
        }
        // Anything else separates tokens.
    }
}

// Starts after the opening quote and appends the decoded text. Only the same kind of quote ends
// it, and that quote is consumed but not stored; the other kind, like a line feed, is ordinary
// text.
void Tokenizer::read_quoted(std::string& text, char quote)
{
    constexpr auto eof = std::char_traits<char>::eof();
    for (;;) {
        auto ci = _in.get();
        if (ci == eof)
            return; // unterminated: the string runs to the end of the input
        char c = std::char_traits<char>::to_char_type(ci);
        consume(c);
        if (c == quote)
            return;
        if (c != '\\') {
            text += c;
            continue;
        }
        ci = _in.get();
        if (ci == eof)
            return;
        c = std::char_traits<char>::to_char_type(ci);
        consume(c);
        // A backslash before a quote or another backslash yields that character alone, which
        // undoes QueryParser::escape_string.
        switch (c) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 'f': text += '\f'; break;
        case 'b': text += '\b'; break;
        case 't': text += '\t'; break;
        case '\\':
        case '\'':
        case '"': text += c; break;
        default: break; // an unknown escape drops its character
        }
    }
}

} // namespace trel
