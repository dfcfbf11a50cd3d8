#include "shell/failure_text.h"

#include <charconv>
#include <netdb.h>
#include <string>
#include <system_error>

#include "error/exception_odb_base.h"
#include "error/server_exceptions.h"
#include "platform/streamtools/socket_exceptions.h"

namespace orvane_admin {

namespace {

template <class E>
bool is(const std::exception& failure)
{
    return dynamic_cast<const E*>(&failure) != nullptr;
}

// What the exceptions that carry no text mean, in words: their class alone
// tells a user nothing, and a class name is no message.
const char* words_for(const std::exception& failure)
{
    if (is<trel::exception_serverauth_failed>(failure))
        return "The password given is not the user's current password";
    if (is<trel::exception_session_expired>(failure))
        return "The session has expired";
    if (is<trel::exception_invalid_session_id>(failure))
        return "The server does not know the session";
    if (is<trel::exception_invalid_session_address>(failure))
        return "The session belongs to a connection from another address";
    if (is<trel::exception_session_already_in_use>(failure))
        return "This address holds as many sessions without a login as the server allows";
    if (is<trel::exception_session_not_init>(failure))
        return "The session is not logged in";
    if (is<trel::exception_session_already_connected>(failure))
        return "The session is already connected to a database";
    if (is<trel::exception_session_already_authenticated>(failure))
        return "The session is already logged in";
    if (is<trel::exception_named_object_does_not_exist>(failure))
        return "No object has that name";
    if (is<trel::exception_concurrent_update>(failure))
        return "Another transaction changed the object first";
    if (is<trel::exception_assert_failed>(failure))
        return "A consistency check of the server failed (its log names it)";
    if (is<trel::exception_unexpected_object_in_stream>(failure))
        return "The server found no valid record where the next one should begin";
    if (is<trel::incompatible_type_for_field_index>(failure))
        return "A stored value does not fit the index's key type, or its record cannot be read";
    if (is<trel::exception_already_locked>(failure))
        return "The object is locked by another session";
    if (is<trel::exception_path_not_dir>(failure))
        return "The path is not a directory";
    if (is<trel::exception_path_does_not_exist>(failure))
        return "The path does not exist";
    if (is<trel::exception_openfile_failed>(failure))
        return "The server could not open a file";
    if (is<trel::exception_opendir_failed>(failure))
        return "The server could not open a directory";
    if (is<trel::exception_unknown_objects_requested>(failure) || is<trel::exception_unknown_objects>(failure))
        return "The database holds no object of an id asked for";
    if (is<trel::exception_referencing_unknown_objects>(failure))
        return "The objects refer to objects the database does not hold";
    return nullptr;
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
    if (!text.empty())
        return text;
    if (const char* words = words_for(failure))
        return words;
    return is<trel::exception_odb_base>(failure) ? "The server refused the request without saying why"
                                                 : "The cause is not known";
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
