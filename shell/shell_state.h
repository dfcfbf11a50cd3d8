#pragma once
// What the shell knows of its server: the one connection of the client
// library, the server's definition (its databases, users and groups) as
// last read through that connection, whether the connected database's
// classes were loaded, and whether lines come from a person at a terminal.
// Commands ask it whether they may run and reach the server through it.

#include <memory>

namespace trel {
class odb;
class ServerDefinition;
} // namespace trel

namespace orvane_admin {

class shell_state {
public:
    shell_state();
    virtual ~shell_state();
    shell_state(const shell_state&) = delete;
    shell_state& operator=(const shell_state&) = delete;

    // The connection; null before the first successful connect.
    trel::odb* db() const { return connection_.get(); }
    // Takes the new connection; the previous one is released after it.
    // The cached definition is dropped first: its objects belong to the
    // previous connection's cache. The classes must be loaded again.
    void db(std::unique_ptr<trel::odb> connection);
    // A connection exists and says it is connected.
    bool connected() const;
    // connected() to the server's own database, "trel::server".
    bool connected_to_root() const;
    // Loads the connected database's class descriptions once per
    // connection; a failure leaves them to be loaded on the next call.
    // Without a connection: exception_with_message.
    void load_types();

    // The server definition of the connected server database, read afresh
    // from the server (none when the server holds none); it replaces the
    // cached one, which callers must not use any more. Failures of the
    // connection reach the caller with nothing cached. Without a
    // connection: exception_with_message.
    trel::ServerDefinition* server_definition();
    // Forgets the cached definition (the connection's cache forgets it and
    // the objects it refers to); the next use reads it afresh. Nothing on
    // the server changes.
    void clear_server_objects();
    // Drops uncommitted changes: clear_server_objects, then read again.
    trel::ServerDefinition* revert_server_objects();
    // The cached definition, or null; never talks to the server.
    trel::ServerDefinition* cached_definition() const { return cached_definition_; }

    // Lines come from a person at a terminal (the run loop sets it).
    bool interactive() const { return is_interactive_; }
    void interactive(bool on) { is_interactive_ = on; }

private:
    std::unique_ptr<trel::odb> connection_;
    // Owned: the connection's cache refers to it but never destroys it.
    trel::ServerDefinition* cached_definition_ = nullptr;
    bool types_loaded_ = false;
    bool is_interactive_ = true;
};

} // namespace orvane_admin
