#pragma once
// The syntax error of a query text. Its what() holds one message per line,
// each followed by a newline; the shell reads its completion candidates and
// their positions from the messages
//     Unexpected token '<text>', expected <item> (line <L>, <C>).
// so their wording is fixed. Not one of the system's own exceptions: it
// never travels, since requests carry trees, never text.

#include <exception>
#include <string>
#include <vector>

#include "query/Tokenizer.h"

namespace trel {

class exception_query_error : public std::exception {
public:
    // query: the text consumed up to the failure; errors: the messages;
    // tokens: the unexpected token of each "Unexpected token" message.
    exception_query_error(const std::string& query, const std::vector<std::string>& errors,
                          const std::vector<Tokenizer::token>& tokens);
    ~exception_query_error() override;

    const char* what() const noexcept override { return _what.c_str(); }

    const std::string& query() const { return _query; }
    const std::vector<std::string>& errors() const { return _errors; }
    const std::vector<Tokenizer::token>& error_tokens() const { return _error_tokens; }

private:
    std::string _query;
    std::vector<std::string> _errors;
    std::vector<Tokenizer::token> _error_tokens;
    std::string _what;
};

} // namespace trel
