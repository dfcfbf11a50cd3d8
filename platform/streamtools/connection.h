#pragma once
// One accepted connection: the socket, the peer's address and port, the
// server that accepted it and the thread that serves it. A connection class
// derives from basic_connection and overrides the run(...) it needs.

#include <atomic>
#include <thread>

namespace streamtools {

class server_base;

class connection_base {
public:
    connection_base() = default;
    // A connection owns its descriptor; a copy would be a second owner.
    connection_base(const connection_base&) = delete;
    connection_base& operator=(const connection_base&) = delete;
    // Releases (shuts down and closes) a socket the connection still holds.
    virtual ~connection_base();

    virtual void run(int socket) const = 0;
    virtual void runin(int socket) const = 0;
    virtual void runout(int socket) const = 0;

    // Binds the connection; stores the values only.
    void init(server_base& server, int socket, unsigned address, long port);

    // Calls run(socket); then shuts the socket down both ways, closes it and
    // holds no socket any more.
    void run() const;

    // Shuts the socket down both ways; the platform call's result. May be
    // called from any thread: a read blocked on the socket returns end of
    // file. The caller makes sure the connection still exists.
    int shutdown() const;
    // Closes the socket and holds no socket any more; the platform call's result.
    int close() const;

    // Peer address, network byte order.
    unsigned address() const { return address_; }
    // Peer port, host byte order.
    long port() const { return port_; }
    // The server that accepted the connection; null before init.
    server_base* server() const { return server_; }
    // The thread that runs the connection; empty until that thread starts.
    std::thread::id serving_thread() const { return serving_thread_.load(); }

    bool good() const { return true; }
    bool fail() const { return false; }

private:
    friend void* thread_multi_run(void* connection);

    // Read by shutdown() on other threads while the serving thread releases it.
    mutable std::atomic<int> socket_{-1};
    unsigned address_ = 0;
    long port_ = 0;
    server_base* server_ = nullptr;
    std::atomic<std::thread::id> serving_thread_{};
};

// Runs a connection class over an input stream IN and an output stream OUT
// built on the connection's socket.
template <class IN, class OUT>
class basic_connection : public connection_base {
public:
    using connection_base::run;

    // IN, then OUT over the socket; run(in, out); OUT goes first (it sends
    // what it still holds), then IN. The socket is closed by run().
    void run(int socket) const override {
        IN in(socket);
        OUT out(socket);
        run(in, out);
    }
    void runin(int socket) const override {
        IN in(socket);
        run(in);
    }
    void runout(int socket) const override {
        OUT out(socket);
        run(out);
    }

    virtual void run(IN&, OUT&) const {}
    virtual void run(IN&) const {}
    virtual void run(OUT&) const {}
};

} // namespace streamtools
