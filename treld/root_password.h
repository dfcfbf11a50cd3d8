#pragma once
// The root password's sources: a hidden prompt on a terminal, a line of
// standard input, a file, or one generated at create and written to a file
// only the owner can read.

#include <optional>
#include <string>

#include "treld/command_line.h"

namespace trel::treld {

// The password the command line names a source for: no value when it names
// none or the source cannot be read or gives an empty password (the reason
// is printed then, and `failed` set).
std::optional<std::string> read_root_password(const command_line& cl, bool& failed);

// 24 letters and digits from the system's random source.
std::string generate_password();

// Creates `path` with mode 0600 (never over an existing file) holding the
// password and a line end. False when it cannot.
bool write_password_file(const std::string& path, const std::string& password);

} // namespace trel::treld
