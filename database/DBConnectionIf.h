#pragma once
// What a request's execute receives: the session the request runs in and
// the running server. The server's connections and the in-process client's
// connection implement it.

namespace trel {

class DBSession;
class DatabaseServer;

class DBConnectionIf {
public:
    // The session of the current request; never null while execute runs.
    virtual DBSession* session() const = 0;
    virtual DatabaseServer& server() const = 0;
    // Whether the peer has closed its side, or the connection failed:
    // nothing more comes from it, so a request that waits for others (a pop
    // on an empty queue) stops waiting. An in-process client never goes.
    virtual bool peer_gone() const { return false; }

protected:
    ~DBConnectionIf() = default;
};

} // namespace trel
