#include "query/exception_query_error.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace trel {

namespace {

// A grammar item as the message shows it: punctuation in quotes, names
// ("constant", "type identifier", a keyword) as they are.
std::string shown_item(const std::string& name)
{
    const bool word = std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == ' ';
    });
    return word ? name : "'" + name + "'";
}

std::string shown_token(const Tokenizer::token& token)
{
    if (token._type == Tokenizer::token::end_of_input)
        return "the end of the query";
    if (token._type == Tokenizer::token::quoted_string)
        return "\"" + token._text + "\"";
    return "'" + token._text + "'";
}

} // namespace

exception_query_error::exception_query_error(const std::string& query, const std::vector<std::string>& errors,
                                             const std::vector<Tokenizer::token>& tokens,
                                             const std::vector<std::string>& expected)
    : _query(query), _errors(errors), _error_tokens(tokens), _expected(expected)
{
    _what = summary(0);
}

exception_query_error::~exception_query_error() = default;

std::string exception_query_error::summary(long shift) const
{
    if (_error_tokens.empty() || _expected.size() != _error_tokens.size()) {
        // A failure that is no unexpected token (too deep a nesting).
        std::string text;
        for (const std::string& e : _errors)
            text += (text.empty() ? "" : " ") + e;
        return text.empty() ? "Syntax error" : text;
    }
    // The parser got furthest where it failed last among its alternatives:
    // what it expected there is what the query lacks.
    const auto key = [](const Tokenizer::token& t) { return std::pair(t._line, t._column); };
    std::size_t furthest = 0;
    for (std::size_t i = 1; i < _error_tokens.size(); ++i)
        if (key(_error_tokens[i]) > key(_error_tokens[furthest]))
            furthest = i;
    const Tokenizer::token& at = _error_tokens[furthest];
    std::vector<std::string> items;
    for (std::size_t i = 0; i < _error_tokens.size(); ++i)
        if (key(_error_tokens[i]) == key(at) &&
            std::find(items.begin(), items.end(), shown_item(_expected[i])) == items.end())
            items.push_back(shown_item(_expected[i]));
    std::string expected;
    for (const std::string& item : items)
        expected += (expected.empty() ? "" : ", ") + item;
    const long column = at._column + 1 + (at._line == 0 ? shift : 0);
    const std::string where = at._line == 0 ? "column " + std::to_string(column)
                                            : "line " + std::to_string(at._line + 1) + ", column " +
                                                  std::to_string(column);
    std::string text = "Syntax error at " + where + ": expected " + (items.size() > 1 ? "one of " : "") +
                       expected + ", found " + shown_token(at);
    // A class id went on past its name ('<', ',' or a blank of a template
    // class): it is written quoted.
    if (std::find(items.begin(), items.end(), "'>'") != items.end() &&
        at._type != Tokenizer::token::end_of_input)
        text += " (a class id that is no name is written quoted: select<'app::Box<int, std::string>'>())";
    return text;
}

} // namespace trel
