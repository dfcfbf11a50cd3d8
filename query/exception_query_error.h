#pragma once
// The syntax error of a query text. Its what() is one line that names where
// the query failed and what the parser expected there:
//     Syntax error at column 15: expected one of eq, neq, ..., found 'x'
// (columns from 1). errors() keeps every message the parser recorded since
// it last accepted a token, one per alternative it tried,
//     Unexpected token '<text>', expected <item> (line <L>, <C>).
// (lines and columns from 0); the shell reads its completion candidates
// from them, so their wording is fixed. Not one of the system's own
// exceptions: it never travels, since requests carry trees, never text.

#include <exception>
#include <string>
#include <vector>

#include "query/Tokenizer.h"

namespace trel {

class exception_query_error : public std::exception {
public:
    // query: the text consumed up to the failure; errors: the messages;
    // tokens: the unexpected token of each "Unexpected token" message and
    // expected: the item the parser expected there, in the same order.
    exception_query_error(const std::string& query, const std::vector<std::string>& errors,
                          const std::vector<Tokenizer::token>& tokens, const std::vector<std::string>& expected);
    ~exception_query_error() override;

    const char* what() const noexcept override { return _what.c_str(); }
    // The line of what(), its column moved by `shift` (where the text the
    // parser read stands in a longer line).
    std::string summary(long shift) const;

    const std::string& query() const { return _query; }
    const std::vector<std::string>& errors() const { return _errors; }
    const std::vector<Tokenizer::token>& error_tokens() const { return _error_tokens; }

private:
    std::string _query;
    std::vector<std::string> _errors;
    std::vector<Tokenizer::token> _error_tokens;
    std::vector<std::string> _expected;
    std::string _what;
};

} // namespace trel
