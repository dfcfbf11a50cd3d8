#pragma once
// The connected forms of "version": the shell's own version and that of the
// server it is connected to. A server that answers without a version object
// is shown as "unknown"; the command that prints these stays the version
// command's.

#include <functional>
#include <iosfwd>
#include <string>

namespace trel {
class odb;
class trel_version;
} // namespace trel

namespace orvane_admin {

// Writes an object in the chosen text format with its indent (the version
// command's printer).
using version_printer = std::function<void(std::ostream&, const trel::trel_version&)>;

// "trel: <shell's version>, treld: <server's version>\n"; the server's
// version may be null.
std::string versions_line(const trel::trel_version& shell, const trel::trel_version* server);

// Asks the connected server for its version and writes the plain line, or,
// with `verbose`, "trel:", the shell's object, "\ntreld:", the server's
// object (or " unknown") and a new line, each object through `print`.
// Failures of the request reach the caller.
void print_connected_versions(std::ostream& out, const trel::odb& db, bool verbose, const version_printer& print);

} // namespace orvane_admin
