#pragma once
// Masks the values of password options in a command line before it is kept
// anywhere: every value written after "--password=", "-p=",
// "--old_password=" or "-o=" becomes '*' characters, up to the first white
// space outside quotes (the way the command-line tokenizer would end the
// token); so does the token after a bare "--password", "-p",
// "--old_password" or "-o" unless it is an option itself. The line keeps
// its length.

#include <array>
#include <string>
#include <string_view>

namespace orvane_admin {

// The option prefixes whose values are secrets: masked in the history, and
// hidden in the program's argument memory.
inline constexpr std::array<std::string_view, 4> password_prefixes{"--password=", "-p=", "--old_password=", "-o="};

std::string scrub_passwords(const std::string& line);

} // namespace orvane_admin
