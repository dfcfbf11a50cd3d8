#pragma once
// Masks the values of password options in a command line before it is kept
// anywhere. Only a token that begins with the option counts (an option's
// name inside another option's value is text): the value after
// "--password=", "-p=", "--old_password=" or "-o=" becomes '*' characters
// up to the end of the token (the first white space outside quotes, as the
// command-line tokenizer ends it). A value meant for the option but
// written apart from it is masked too: the token after "-p" or after "-p="
// (unless it is an option itself), after "-p =", and after the '=' of
// "-p =secret". The line keeps its length.

#include <array>
#include <string>
#include <string_view>

namespace orvane_admin {

// The option prefixes whose values are secrets: masked in the history, and
// hidden in the program's argument memory.
inline constexpr std::array<std::string_view, 4> password_prefixes{"--password=", "-p=", "--old_password=", "-o="};

std::string scrub_passwords(const std::string& line);

} // namespace orvane_admin
