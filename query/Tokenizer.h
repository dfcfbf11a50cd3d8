#pragma once
// Turns query text into tokens for the query parser. Reading is lazy: a token
// is read from the stream only when the parser asks beyond those it already
// has, so text after a complete query stays unread (a token that ends at a
// character outside it only peeks at that character). Every token read is
// kept, so the parser can step back to an earlier token and receive the same
// tokens again without touching the stream.
//
// The tokenizer never fails: any input gives tokens, and whether they form a
// query is the parser's business.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace trel {

class Tokenizer {
public:
    class token {
    public:
        enum tokentype {
            end_of_input,
            identifier,
            number,
            quoted_string,
            open_paren,
            close_paren,
            open_brace,
            close_brace,
            open_angle,
            close_angle,
            comma,
            semicolon,
        };

        // Position and kind; the text is the single character first.
        token(int line, int column, char first, tokentype type);

        // Line and column of the token's first character, both from 0.
        std::int32_t _line;
        std::int32_t _column;
        // As written; a quoted string without its quotes and with its
        // escapes resolved; empty at the end of the input.
        std::string _text;
        tokentype _type;
    };

    // The stream must outlive the tokenizer.
    explicit Tokenizer(std::istream& in);

    // The next token: read from the stream when every token read so far has
    // been handed out, else the one after the last handed out.
    token get();

    // Breakpoints nest; each is removed by exactly one rmpoint or backstep.
    // rmpoint keeps the tokens handed out since its breakpoint, backstep hands
    // them out again.
    void breakpoint();
    void rmpoint();
    void backstep();

    // The number of characters consumed from the stream.
    std::int32_t pos() const { return _pos; }
    // Every character consumed, in input order.
    const std::string& text() const { return _text; }

private:
    token read();
    // The rest of a string opened by quote, escapes resolved, into text.
    void read_quoted(std::string& text, char quote);
    // Consumes the character c just taken from the stream.
    void consume(char c);

    std::istream& _in;
    std::int32_t _line = 0;
    std::int32_t _column = 0;
    std::int32_t _pos = 0;
    std::uint64_t _next = 0;
    std::vector<token> _tokens;
    std::vector<std::uint64_t> _breakpoints;
    std::string _text;
};

} // namespace trel
