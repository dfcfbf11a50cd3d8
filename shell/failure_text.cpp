#include "shell/failure_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "error/exception_text.h"
#include "error/server_exceptions.h"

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

} // namespace

std::string failure_text(const std::exception& failure)
{
    // The server stopped the request because the user interrupted it: said
    // as every interrupted command says it.
    if (dynamic_cast<const trel::exception_operation_cancelled*>(&failure))
        return "Interrupted.";
    const char* raw = typeid(failure).name();
    // Some ABIs mark a local type's name with a leading '*'.
    if (*raw == '*')
        ++raw;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    const std::string type = status == 0 && name ? std::string(name.get()) : std::string(raw);
    const std::string text = failure.what();
    if (text.empty())
        if (const char* words = words_for(failure))
            return type + ": " + words;
    return type + ": " + trel::exception_text(failure);
}

} // namespace orvane_admin
