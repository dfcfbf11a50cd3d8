#pragma once
// One accepted connection of the server: its socket, peer and serving thread
// (the socket library's part), the session bound to it, its own object model
// and the command loop that serves it.
//
// The loop reads one request at a time, binds it to its session, checks
// what the session needs for it, runs it and writes its one reply, until
// the peer closes, the socket is shut down (server stop, or another
// connection taking the session over) or the bytes on the wire can no longer
// be trusted to start a request.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/streamtools/connection.h"
#include "platform/streamtools/sockstream.h"
#include "rfx/objects/ref.h"
#include "database/CommandObjectModel.h"
#include "database/DBConnectionIf.h"
#include "server/batch_ahead.h"

namespace trel {

class DBSession;
class exception_odb_base;

class DBConnection : public streamtools::basic_connection<streamtools::isockstream, streamtools::osockstream>,
                     public DBConnectionIf {
public:
    // No session yet; a new object model.
    DBConnection();
    ~DBConnection() override;

    // The session of the request being run (the bound session, or the one a
    // side request names for its turn), or null.
    DBSession* session() const override { return _session; }
    // The server that accepted the connection; std::bad_cast when that is
    // not the database server (or when there is none).
    DatabaseServer& server() const override;

    // The model of the connection's request and reply graphs, in which the
    // bound session is recorded under its id.
    CommandObjectModel& cmd_object_model() const { return *_model; }

    // The batch of the session's selection looked up ahead, and the form of
    // the next one (server/batch_ahead.h). Used on the connection's thread
    // alone.
    batch_ahead& ahead() const { return _ahead; }

    // The command loop over the socket: runs until the peer closes or the
    // socket is shut down, then returns; the socket library then closes the
    // socket and deletes the connection.
    void run(int socket) const override;
    // Ends the loop's wait for the next request, as shutdown() does, but
    // lets a reply being written still reach the peer. May be called from
    // any thread while the connection exists.
    void shut_down_reading() const;

    // Whether the connection has logged in, as the session it serves or as
    // one it sends side requests for. Any thread.
    bool logged_in() const { return _logged_in.load(); }
    // When the connection was accepted, or last received or answered a
    // request, on the steady clock. Any thread.
    std::chrono::steady_clock::time_point last_activity() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(_last_activity.load()));
    }
    // Whether a request read whole is being run and answered. Any thread.
    bool busy() const { return _busy.load(); }
    // Whether bytes from the peer wait to be read: the peer is speaking,
    // whether or not its thread has come to read them. Any thread, while the
    // connection is served.
    bool bytes_waiting() const;
    // The peer has shut its sending side down or the socket failed. Any
    // thread, while the connection is served.
    bool peer_gone() const override;
    // The accepted socket, known before the loop starts.
    void accepted(int socket) const { _socket.store(socket); }
    // Marks the time of now as the last activity. Any thread.
    void active() const { _last_activity.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
    // Whether the peer has sent anything yet; speaking() marks that it has,
    // now. Any thread.
    bool spoken() const { return _spoken.load(); }
    void speaking() const
    {
        _spoken.store(true);
        active();
    }
    // Marks the connection as one that gave way to a newcomer. Any thread.
    void give_way() const { _given_way.store(true); }
    bool gave_way() const { return _given_way.load(); }

    // Makes the binary serializers of every class a request, a reply or a
    // failure reply may carry, before the first connection is served, so
    // that no connection builds one while reading. Once per process; later
    // calls do nothing.
    static void static_init();

    // Answers a connection the server does not serve with one failure reply
    // that carries why, and closes the socket. The reply is written before
    // the peer's first request is read: the client reads it as the answer to
    // that request.
    static void refuse(int socket, const exception_odb_base& why);

private:
    class loop;

    // The session of the current turn, as a reference that carries its id
    // in this connection's model; null when there is none.
    ref<DBSession> session_ref() const;

    mutable DBSession* _session = nullptr;
    mutable std::atomic<bool> _logged_in{false};
    mutable std::atomic<std::chrono::steady_clock::rep> _last_activity{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    mutable std::atomic<bool> _given_way{false};
    mutable std::atomic<bool> _busy{false};
    mutable std::atomic<bool> _spoken{false};
    // The socket while the loop runs; -1 before.
    mutable std::atomic<int> _socket{-1};
    std::unique_ptr<CommandObjectModel> _model;
    mutable batch_ahead _ahead;
};

} // namespace trel
