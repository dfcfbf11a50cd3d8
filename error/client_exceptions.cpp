/*
 * Defines the destructors of the client exceptions outside their classes, which gives each class's
 * vtable and type information one home in this library, and builds the text of a refused login.
 */
#include "error/client_exceptions.h"

namespace trel {

exception_client_base::~exception_client_base() = default;

exception_auth_fail::~exception_auth_fail() = default;
exception_connect_fail::~exception_connect_fail() = default;
exception_session_fail::~exception_session_fail() = default;
exception_type_not_primitive::~exception_type_not_primitive() = default;
exception_object_not_sequence::~exception_object_not_sequence() = default;
exception_object_not_acceptable_sequence::~exception_object_not_acceptable_sequence() = default;

// Returns the exception without throwing it, which is left to the caller. An empty user name shows
// as ''.
exception_auth_fail login_refused(const std::string& user)
{
    return exception_auth_fail("Login refused for user '" + user + "': wrong password or unknown user");
}

exception_serializer_reconnect::exception_serializer_reconnect(const std::string& text) : _text(text) {}

exception_serializer_reconnect::~exception_serializer_reconnect() = default;

} // namespace trel
