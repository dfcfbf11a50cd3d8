/*
 * Builds exception messages at construction. Lookup failures hand finished resolver text to the
 * protected string constructor, so sockerr2str does not interpret their codes.
 */
#include "platform/streamtools/socket_exceptions.h"

#include "platform/streamtools/error_text.h"

namespace streamtools {

exception_socket_error::exception_socket_error(const char* call, int code)
    : message_(sockerr2str(call, code)) {}

exception_socket_gethostbyname::exception_socket_gethostbyname(const char* call, int code)
    : exception_socket_error(hosterr2str(call, code)) {}

} // namespace streamtools
