#include "shell/failure_text.h"

#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <netdb.h>
#include <string>
#include <system_error>
#include <typeinfo>

#include "client/client_errors.h"
#include "error/exception_odb_base.h"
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

// What the server's exceptions that carry no text mean, in words: their
// class alone tells a user nothing.
const char* words_for(const std::exception& failure)
{
    if (is<trel::exception_serverauth_failed>(failure))
        return "the password given is not the user's current password";
    if (is<trel::exception_session_expired>(failure))
        return "the session has expired";
    if (is<trel::exception_invalid_session_id>(failure))
        return "the server does not know the session";
    if (is<trel::exception_invalid_session_address>(failure))
        return "the session belongs to a connection from another address";
    if (is<trel::exception_session_already_in_use>(failure))
        return "this address holds as many sessions without a login as the server allows";
    if (is<trel::exception_session_not_init>(failure))
        return "the session is not logged in";
    if (is<trel::exception_session_already_connected>(failure))
        return "the session is already connected to a database";
    if (is<trel::exception_session_already_authenticated>(failure))
        return "the session is already logged in";
    if (is<trel::exception_named_object_does_not_exist>(failure))
        return "no object has that name";
    if (is<trel::exception_concurrent_update>(failure))
        return "another transaction changed the object first";
    if (is<trel::exception_assert_failed>(failure))
        return "a consistency check of the server failed (its log names it)";
    if (is<trel::exception_unexpected_object_in_stream>(failure))
        return "the server found no valid record where the next one should begin";
    if (is<trel::incompatible_type_for_field_index>(failure))
        return "a stored value does not fit the index's key type, or its record cannot be read";
    return nullptr;
}

// The exception's class as the source names it.
std::string type_name(const std::exception& failure)
{
    const char* raw = typeid(failure).name();
    // Some ABIs mark a local type's name with a leading '*'.
    if (*raw == '*')
        ++raw;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(raw);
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
    const std::string text = failure.what();
    // Sentences already, or a failure only its text tells.
    if (is<trel::exception_client_base>(failure) || is<trel::exception_unknown>(failure) ||
        !is<trel::exception_odb_base>(failure))
        return text.empty() ? "the cause is not known (" + type_name(failure) + ")" : text;
    const std::string type = type_name(failure);
    if (text.empty())
        if (const char* words = words_for(failure))
            return type + ": " + words;
    return type + ": " + trel::exception_text(failure);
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
