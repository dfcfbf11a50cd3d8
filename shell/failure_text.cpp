#include "shell/failure_text.h"

#include <charconv>
#include <netdb.h>
#include <string>
#include <system_error>

#include "client/client_errors.h"
#include "error/exception_text.h"
#include "error/server_exceptions.h"
#include "platform/streamtools/socket_exceptions.h"

namespace orvane_admin {

namespace {

template <class E>
bool is(const std::exception& failure)
{
    return dynamic_cast<const E*>(&failure) != nullptr;
}

} // namespace

std::string failure_text(const std::exception& failure)
{
    // The server stopped the request because the user interrupted it: said
    // as every interrupted command says it.
    if (is<trel::exception_operation_cancelled>(failure))
        return "Interrupted.";
    if (const auto* socket = dynamic_cast<const streamtools::exception_socket_error*>(&failure))
        return socket_words(*socket);
    return trel::exception_text(failure);
}

std::string deletion_failure_text(const std::string& subject, deletion_stage stage, const std::exception& failure)
{
    const std::string why = failure_text(failure);
    // The request went out and no answer came back: the server may have
    // committed it before the connection ended.
    const bool unanswered = is<trel::exception_connection_lost>(failure) ||
                            is<trel::exception_request_interrupted>(failure) ||
                            is<streamtools::exception_socket_error>(failure);
    if (stage == deletion_stage::acknowledged)
        return subject + " was deleted; reading the catalogue again failed: " + why;
    if (stage == deletion_stage::sent && unanswered)
        return subject + " may have been deleted: the connection ended before the server answered (" + why +
               "); connect again and look";
    return subject + " was NOT deleted: " + why;
}

std::string socket_words(const streamtools::exception_socket_error& failure)
{
    // The text ends in the call's code: "error in connect: ECONNREFUSED (111)".
    const std::string text = failure.what();
    const std::size_t open = text.rfind('(');
    const std::size_t close = text.rfind(')');
    int code = 0;
    if (open == std::string::npos || close != text.size() - 1 ||
        std::from_chars(text.data() + open + 1, text.data() + close, code).ec != std::errc())
        return text;
    if (is<streamtools::exception_socket_gethostbyname>(failure))
        return code == HOST_NOT_FOUND ? "no host has that name"
               : code == TRY_AGAIN    ? "the name could not be looked up now; try again"
                                      : "the name could not be looked up";
    return std::generic_category().message(code);
}

} // namespace orvane_admin
