/*
 * Fetches the version objects of the shell and of the connected server and writes them as one
 * plain line or, when verbose, as two printed objects.
 */
#include "shell/commands/core/connected_version.h"

#include <memory>
#include <ostream>

#include <fmt/format.h>

#include "catalogue/db_property.h"
#include "client/odb.h"

namespace orvane_admin {

namespace {

const std::string unknown = "unknown";

} // namespace

std::string versions_line(const trel::trel_version& shell, const trel::trel_version* server)
{
    return fmt::format("trel: {}, treld: {}\n", shell.version, server ? server->version : unknown);
}

void print_connected_versions(std::ostream& out, const trel::odb& db, bool verbose, const version_printer& print)
{
    // Only the server's object may be null, and both forms below allow for it; the shell's is
    // dereferenced in either form.
    const std::unique_ptr<trel::trel_version> server = db.server_version();
    const std::unique_ptr<trel::trel_version> shell = db.client_version();
    if (!verbose) {
        out << versions_line(*shell, server.get());
        return;
    }
    out << "trel:";
    print(out, *shell);
    out << "\ntreld:";
    if (server)
        print(out, *server);
    else
        out << ' ' << unknown;
    out << "\n";
}

} // namespace orvane_admin
