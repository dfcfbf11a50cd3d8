#pragma once
// The command lines that the program's arguments stand for. The first line
// begins with "help" for a first argument "--help", "version" for
// "--version", and "connect" for anything else; every argument is appended
// to the last line after one blank, unchanged (no quotes added, so an
// argument holding blanks becomes several words); "--" starts a new line.
// No arguments, no lines.

#include <string>
#include <vector>

namespace orvane_admin {

std::vector<std::string> program_lines(int argc, const char* const* argv);

// Overwrites, in the program's argument memory, every password value the
// history would mask in the lines the arguments make (scrub_passwords) with
// '*', so that process listings do not show it. Lines built before keep
// their copy.
void hide_secret_arguments(int argc, char** argv);

} // namespace orvane_admin
