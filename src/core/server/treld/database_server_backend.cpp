#include "src/core/server/treld/served_server.h"

#include <stdexcept>

namespace trel::treld {

// The database server's catalogue half (its own database "trel::server",
// the first start, users and logins) is not part of the program yet: until
// it is, creating or starting a server fails with this error, after the
// command line, settings, directories, log and lock have been dealt with.
server_backend database_server_backend()
{
    server_backend backend;
    backend.create_server_database = [](const server_settings&) {
        throw std::runtime_error("The database server is not built into this program yet");
    };
    backend.make_server = [](const server_settings&, const startup_flags&) -> std::unique_ptr<served_server> {
        throw std::runtime_error("The database server is not built into this program yet");
    };
    return backend;
}

} // namespace trel::treld
