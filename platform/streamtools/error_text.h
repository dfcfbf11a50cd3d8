#pragma once
// One-line texts for failed socket calls: "error in <call>: <NAME> (<code>)".

#include <string>

namespace streamtools {

// "error in " call ": " estr(code) " (" code ")".
std::string sockerr2str(const char* call, int code);

// As sockerr2str, but names the code with h_err_msg: for resolver failures,
// whose codes are not error numbers.
std::string hosterr2str(const char* call, int code);

// Symbolic name of a Linux error number from a fixed table of the errors socket
// calls report; "Unknown error" for every other value.
const char* estr(int code);

// Name of a resolver error code (HOST_NOT_FOUND ... NO_DATA); "Unknown error" otherwise.
const char* h_err_msg(int code);

} // namespace streamtools
