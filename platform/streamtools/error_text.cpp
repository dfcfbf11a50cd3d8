/*
 * Turns numeric codes into one-line messages: each formatter looks the code up in its own table,
 * estr() for error numbers or h_err_msg() for resolver codes, and compose() joins that name with
 * the call and the number.
 */
#include "platform/streamtools/error_text.h"

#include <fmt/format.h>

namespace streamtools {

namespace {

// A null call prints as empty text, because fmt rejects a null C string. The number is kept even
// when the name is unknown: sockerr2str("bind", 5) gives "error in bind: Unknown error (5)".
std::string compose(const char* call, const char* name, int code) {
    return fmt::format("error in {}: {} ({})", call ? call : "", name, code);
}

} // namespace

std::string sockerr2str(const char* call, int code) { return compose(call, estr(code), code); }

std::string hosterr2str(const char* call, int code) { return compose(call, h_err_msg(code), code); }

const char* estr(int code) {
    // Spelled out rather than taken from <errno.h>: these texts are part of the
    // messages users see and must not change with the platform headers.
    switch (code) {
    case 2: return "ENOENT";
    case 9: return "EBADF";
    case 11: return "EAGAIN";
    case 13: return "EACCES";
    case 14: return "EFAULT";
    case 20: return "ENOTDIR";
    case 28: return "ENOSPC";
    case 36: return "ENAMETOOLONG";
    case 40: return "ELOOP";
    case 71: return "EPROTO";
    case 88: return "ENOTSOCK";
    case 92: return "ENOPROTOOPT";
    case 95: return "EOPNOTSUPP";
    case 97: return "EAFNOSUPPORT";
    case 98: return "EADDRINUSE";
    case 99: return "EADDRNOTAVAIL";
    case 100: return "ENETDOWN";
    case 101: return "ENETUNREACH";
    case 106: return "EISCONN";
    case 107: return "ENOTCONN";
    case 110: return "ETIMEDOUT";
    case 111: return "ECONNREFUSED";
    case 112: return "EHOSTDOWN";
    case 113: return "EHOSTUNREACH";
    case 114: return "EALREADY";
    case 115: return "EINPROGRESS";
    default: return "Unknown error";
    }
}

// These codes overlap the error numbers, so the two tables can't be swapped: 2 is TRY_AGAIN here
// but ENOENT in estr().
const char* h_err_msg(int code) {
    switch (code) {
    case 1: return "HOST_NOT_FOUND";
    case 2: return "TRY_AGAIN";
    case 3: return "NO_RECOVERY";
    case 4: return "NO_DATA";
    default: return "Unknown error";
    }
}

} // namespace streamtools
