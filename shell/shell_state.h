#pragma once
// What the shell knows of its server: the one connection of the client
// library, whether the connected database's classes were loaded, and
// whether lines come from a person at a terminal. Commands ask it whether
// they may run and reach the server through it.

#include <memory>

namespace trel {
class odb;
}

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
    // The classes must be loaded again.
    void db(std::unique_ptr<trel::odb> connection);
    // A connection exists and says it is connected.
    bool connected() const;
    // connected() to the server's own database, "trel::server".
    bool connected_to_root() const;
    // Loads the connected database's class descriptions once per
    // connection; a failure leaves them to be loaded on the next call.
    // Without a connection: exception_with_message.
    void load_types();

    // Lines come from a person at a terminal (the run loop sets it).
    bool interactive() const { return is_interactive_; }
    void interactive(bool on) { is_interactive_ = on; }

private:
    std::unique_ptr<trel::odb> connection_;
    bool types_loaded_ = false;
    bool is_interactive_ = true;
};

} // namespace orvane_admin
