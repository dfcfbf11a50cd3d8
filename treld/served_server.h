#pragma once
// What the program needs of the server it runs, and how it makes one. The
// database server is reached only through this, so the program's start-up,
// lock, signals and stop work the same whichever server stands behind it.

#include <functional>
#include <memory>
#include <string>

#include "treld/server_settings.h"

namespace trel::treld {

struct startup_flags {
    bool log_object_ids = false;
};

class served_server {
public:
    virtual ~served_server() = default;
    // The accept loop, on the calling thread, until the server is shut down.
    virtual void run() = 0;
    // The orderly stop, from any thread but never inside a signal handler;
    // a later call returns at once.
    virtual void shut_down() = 0;
    // After the stop: waits until it is complete, writes every database's
    // index state and releases the databases.
    virtual void tidy() = 0;
    // Also gives root back a group of "trel::server" when it lost every one.
    // False when the server has no user "root" to give it to; an exception
    // saying why when root could not administer the server with it.
    virtual bool set_root_password(const std::string& password) = 0;
};

struct server_backend {
    // Creates the server's own database in the settings' server directory.
    std::function<void(const server_settings&)> create_server_database;
    // A server listening on the settings' host and port with its own
    // database open; on a first start it creates the server definition and
    // the root group and user, and shuts itself down.
    std::function<std::unique_ptr<served_server>(const server_settings&, const startup_flags&)> make_server;
};

// The database server of this program.
server_backend database_server_backend();

} // namespace trel::treld
