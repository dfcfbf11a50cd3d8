#pragma once
// Masks the values of password options in a command line before it is kept
// anywhere: every value written after "--password=", "-p=",
// "--old_password=" or "-o=" becomes '*' characters, up to the first white
// space outside quotes (the way the command-line tokenizer would end the
// token). The line keeps its length.

#include <string>
#include <vector>

namespace orvane_admin {

// The option prefixes whose values are masked.
extern const std::vector<std::string> password_prefixes;

std::string scrub_passwords(const std::string& line);

} // namespace orvane_admin
