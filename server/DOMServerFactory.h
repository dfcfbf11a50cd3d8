#pragma once
// Lays down the server's own database when a new server directory is made.
// The server definition is not written here: the server's first start
// creates it.

#include <string>

namespace trel {

class DOMServerFactory {
public:
    // Creates the empty database "trel::server" in the directory path (and
    // its missing parents). An existing directory and a failure are only
    // logged.
    static void create_server(const std::string& path);
};

} // namespace trel
