#include "query/exception_query_error.h"

namespace trel {

exception_query_error::exception_query_error(const std::string& query, const std::vector<std::string>& errors,
                                             const std::vector<Tokenizer::token>& tokens)
    : _query(query), _errors(errors), _error_tokens(tokens)
{
    for (const std::string& e : _errors)
        (_what += e) += '\n';
}

exception_query_error::~exception_query_error() = default;

} // namespace trel
