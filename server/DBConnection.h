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

    // Where a connection that has not logged in stands, for giving way to a
    // newcomer: one between requests, or with a request arriving (or
    // waiting for its answer's turn), may give way; one whose request is
    // being run may not, nor may one that has logged in (settled).
    enum class standing : int { between, receiving, running, settled, gave_way_at_cap, gave_way_at_address_limit };
    standing where() const { return standing(_standing.load()); }
    // Since when the connection has been waiting for its peer without a
    // request being run: since it was accepted, since the first byte of the
    // request now arriving, or since the last reply went out. Bytes that
    // trickle in do not move it: a request must arrive whole. Any thread.
    std::chrono::steady_clock::time_point waiting_since() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(_waiting_since.load()));
    }
    // Whether bytes from the peer wait to be read: the peer is speaking,
    // whether or not its thread has come to read them. Any thread, while the
    // connection is served.
    bool bytes_waiting() const;
    // The peer has shut its sending side down or the socket failed. Any
    // thread, while the connection is served.
    bool peer_gone() const override;
    // The accepted socket, known before the loop starts.
    void accepted(int socket) const { _socket.store(socket); }

    // Makes the connection give way to a newcomer, from any thread, when it
    // may (see standing): its loop answers its peer that it gave way and
    // why, and ends. False, with nothing changed, when it may not; also when
    // it was between requests and its peer has begun the next one, which is
    // then taken as arriving from now.
    enum class give_way_reason { connection_cap, address_limit };
    bool give_way(give_way_reason why) const;
    bool gave_way() const { return where() >= standing::gave_way_at_cap; }

    // The connection's own thread: the first byte of a request arrived
    // (false: the connection gave way meanwhile); the request was read whole
    // and is to be run (false: gave way); its answer waits its turn, and the
    // connection may give way meanwhile (pause) until the turn comes
    // (resume, false: gave way); the turn is over, the connection logged in
    // or not.
    bool request_arriving() const;
    bool request_running() const;
    void request_paused() const;
    bool request_resumed() const;
    void turn_over(bool logged_in) const;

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

    // Marks the time of now as the start of the wait for the peer.
    void waiting_from_now() const
    {
        _waiting_since.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }

    mutable DBSession* _session = nullptr;
    mutable std::atomic<bool> _logged_in{false};
    mutable std::atomic<int> _standing{int(standing::between)};
    mutable std::atomic<std::chrono::steady_clock::rep> _waiting_since{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    // The socket while the loop runs; -1 before.
    mutable std::atomic<int> _socket{-1};
    std::unique_ptr<CommandObjectModel> _model;
    mutable batch_ahead _ahead;
};

} // namespace trel
