#pragma once
// The connecting side: client_base remembers a host and a port, opens an IPv4
// TCP connection to them, can connect again and closes; basic_client owns an
// input and an output stream over the connected socket.

#include "platform/streamtools/socket_exceptions.h"
#include "platform/streamtools/sockstream.h"

#include <ios>
#include <memory>
#include <string>

namespace streamtools {

class client_base {
public:
    // No socket, no host, port -1, not connected, throw on error off.
    client_base();
    // Stores host and port; connects nothing.
    client_base(const std::string& host, long port);
    // Closes as close() does and raises nothing.
    virtual ~client_base();
    client_base(const client_base&) = delete;
    client_base& operator=(const client_base&) = delete;

    // Whether the streams raise std::ios_base::failure on a bad, failed or
    // end-of-file state; applied to existing streams at once.
    void throw_on_error(bool on);
    bool throw_on_error() const { return throw_on_error_; }

    // Drops an earlier connection, then connects to host:port and creates the
    // streams. A failure raises the exception of the failed call and leaves
    // the client without a socket and not connected.
    void open(const std::string& host, long port);
    // open(stored host, stored port) when not connected; otherwise nothing.
    void chk();
    // open(stored host, stored port), also when connected.
    void reopen();
    // Sends what the output stream still holds, shuts the sending side down
    // and closes the socket. The socket is released and the streams dropped
    // even when the shutdown fails (exception_socket_shutdown is raised
    // afterwards). Without a socket, nothing.
    void close();

    // The registered description of a code ("NAME (code) text"), or
    // "Unknown error code <code>".
    std::string socket_error_string(int code) const;

    // errno behind the last failed receive / write of the streams; 0 without streams.
    virtual int socket_read_error() const = 0;
    virtual int socket_write_error() const = 0;

protected:
    // Told the socket of an open before it connects (so that another thread
    // may shut it down to end the wait), and -1 when that open failed.
    virtual void socket_made(int /*socket*/) {}
    virtual void create_in(int socket) = 0;
    virtual void create_out(int socket) = 0;
    // Drops the streams.
    virtual void disconnect() {}
    // Applies the throw-on-error setting to the existing streams.
    virtual void apply_flags() = 0;

    // Exception mask for the streams under the current setting.
    std::ios_base::iostate exception_mask() const {
        return throw_on_error_ ? std::ios_base::badbit | std::ios_base::eofbit | std::ios_base::failbit
                               : std::ios_base::goodbit;
    }

private:
    int socket_ = -1;
    std::string host_;
    long port_ = -1;
    bool connected_ = false;
    bool throw_on_error_ = false;
};

template <class IN, class OUT>
class basic_client : public client_base {
public:
    using client_base::client_base;
    // Drops the streams (the output stream sends what it holds), then closes.
    ~basic_client() override { drop_streams(); }

    // The streams over the connected socket; null when not connected.
    IN* in() const { return in_.get(); }
    OUT* out() const { return out_.get(); }

    int socket_read_error() const override { return in_ ? in_->error() : 0; }
    int socket_write_error() const override { return out_ ? out_->error() : 0; }

protected:
    void create_in(int socket) override {
        in_ = std::make_unique<IN>(socket);
        in_->exceptions(exception_mask());
    }
    void create_out(int socket) override {
        out_ = std::make_unique<OUT>(socket);
        out_->exceptions(exception_mask());
    }
    void disconnect() override { drop_streams(); }
    void apply_flags() override {
        if (in_)
            in_->exceptions(exception_mask());
        if (out_)
            out_->exceptions(exception_mask());
    }

private:
    void drop_streams() {
        in_.reset();
        out_.reset();
    }

    std::unique_ptr<IN> in_;
    std::unique_ptr<OUT> out_;
};

} // namespace streamtools
