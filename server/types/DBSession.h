#pragma once
// A client session of the server: who is logged in, which database the
// client is connected to, its client record, the peer address it came from,
// when it was last used, its pending query result and the connection that
// currently carries it. A session outlives its connection: a client whose
// connection dropped names it again from a new one and goes on.
//
// Libraries below the server name sessions too (the log's session entries
// refer to one, the wire classes carry references to one), so the class, its
// descriptor, constructor and destructor are defined in this header alone,
// with nothing to link: keep kmv_class, kmv_class_init and the destructor
// inline here. The operations that reach the server and its databases are
// defined in the server library (server/DBSession.cpp).
//
// Only "_user" and "_client" are reflected: a written session carries its
// identity and those two references.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "catalogue/DBUser.h"
#include "catalogue/SessionIx.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/types/DBClient.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/object_size.h"
#include "rfx/objects/ref.h"
#include "server/types/SessionDatabase.h"
#include "server/types/query_result.h"
#include "server/types/session_turn.h"

namespace trel {

class CommandObjectModel;
class DBConnection;
class ObjectDB;
class SessionServer;
struct object_tx_details;

class DBSession {
public:
    static inline cls<DBSession> kmv_class{"trel::DBSession"};
    static void kmv_class_init(cls<DBSession>& c)
    {
        c.member(&DBSession::_user, "_user");
        c.member(&DBSession::_client, "_client");
    }

    // Seconds without access after which a session can no longer be resumed.
    static constexpr std::uint32_t default_timeout = 900;
    // Seconds after its connection let it go after which a session can no
    // longer be resumed either.
    static constexpr std::uint32_t default_detached_timeout = 60;

    // No server, database, user, client, connection or model; times and peer
    // address 0; not expired, not cancelled.
    DBSession() = default;
    DBSession(const DBSession&) = delete;
    DBSession& operator=(const DBSession&) = delete;
    // Leaves the database (which releases the client's index) and drops both
    // references. The user record belongs to the server's catalogue; a
    // client record still held is the session's own and goes with it. The
    // references leave the model they are listed with, so that model must
    // outlive the session (a connection's model is let go when the connection
    // is released).
    ~DBSession()
    {
        _query_result.reset();
        disconnect();
        _client.free();
    }

    // Made by a connection: the connection's server, its peer address, the
    // creation and last-access times, an empty query result.
    void init(const DBConnection* connection);
    // Bound in-process, without a connection: the model, the server (null
    // for a database's own session), the user (logged in), the database
    // (registered there) and a new client record with a client index.
    void local_connect(SessionServer* server, ObjectDB* db, DBUser* user, CommandObjectModel* model);

    // Login. Throws exception_session_not_init without a server and
    // exception_session_already_authenticated once logged in; a refused proof
    // answers false and leaves the session as it was.
    bool authenticate(const user_id& id, const SessionPwd& proof);
    bool authenticated() const { return _logged_in.load(); }
    // Whether the proof logs in as this session, known by self_id: the
    // session has logged in, as that user, and the proof is good for the
    // session and the user's password. Changes nothing.
    bool proves(const obj_id& self_id, const user_id& id, const SessionPwd& proof) const;

    // Connects to the database of that name, once for the session's life.
    // Throws exception_session_not_init without a server,
    // exception_session_already_connected when connected, and
    // exception_objectmodel_not_found when not logged in or refused.
    bool connect(const database_name& name);
    bool connected() const { return _database.load() != nullptr; }
    // The database the session is connected to, or null.
    ObjectDB* database() const;
    // Leaves the database: the client's index is released and the session
    // unregistered. The session stays connected to it.
    void disconnect()
    {
        if (SessionDatabase* db = _database.load())
            db->free_session(*this);
    }

    // A new client record with a fresh client index, when connected; the
    // record it replaces is released. Returns the client reference (null when
    // not connected).
    ref<DBClient> new_client();
    // The given record becomes the session's client with a fresh client
    // index, when connected; returns the client reference.
    ref<DBClient> existing_client(const ref<DBClient>& client);
    // Point the references at live objects, attached to the session's model.
    void user(DBUser* user);
    void client(DBClient* client);
    const ref<DBUser>& user() const { return _user; }
    // The id of the stored record of the user the session logged in as: the
    // user's identity, which a rename keeps and a new user never gets. Null
    // before the login, and for an in-process session.
    const obj_id& user_record() const { return _user_record; }
    const ref<DBClient>& client() const { return _client; }

    object_model* model() const { return _model; }
    void model(object_model* m) { _model = m; }
    SessionServer* server() const { return _server; }
    SessionIx sessionix() const { return _sessionix; }
    // Network byte order; 0 for an in-process session.
    std::uint32_t peer_address() const { return _peer_address; }
    std::int64_t created() const { return _created; }
    std::int64_t last_access() const { return _last_access.load(); }
    std::uint32_t timeout() const { return _timeout; }
    // Null for an in-process session.
    query_result* pending_result() const { return _query_result.get(); }
    // The connection the session is bound to, or null.
    const DBConnection* connection() const;

    // Binds the session to the connection; false, with nothing changed, when
    // it has expired, when it is an in-process session and the connection
    // comes from the network, when the connection comes from another peer
    // address, when a session that was bound before never logged in, or when
    // another connection still has it.
    bool connection_opened(const DBConnection* connection);
    // Releases the binding when that connection holds it: the client record
    // goes, the session leaves its database's session set, and the ids left
    // of its last selection go with their memory.
    void connection_closed(const DBConnection* connection);
    // Records the access time; then, given a connection from another peer
    // address, throws exception_invalid_session_address.
    void access(const DBConnection* connection);
    // True once the last access lies more than the timeout in the past, or
    // the connection that had the session let it go more than the detached
    // timeout ago and none took it up since; from then on for good, even
    // when the clock is set back.
    bool check_expiration();
    std::uint32_t detached_timeout() const { return _detached_timeout; }
    void detached_timeout(std::uint32_t seconds) { _detached_timeout = seconds; }
    // Ends the session for good, as expiry does: it can no longer be taken
    // up, and goes once no connection holds it. Any thread.
    void end() { _expired.store(true); }

    // The cancel flag: set by an interrupt from a side connection, cleared
    // before each request of the owning connection.
    void cancel_current_operation() { _cancel.store(true); }
    void clear_cancel_flag() { _cancel.store(false); }
    // The server's stop, which every request of the session takes as an
    // interrupt that no new request clears. Set once, by the server that
    // made the session; it outlives the session.
    void stop_flag(const std::atomic<bool>* flag) { _stop = flag; }
    // Whether the running request is to stop: its client interrupted it or
    // the server is stopping. Long loops of the server ask it every few
    // thousand items; it costs two loads.
    bool check_cancel_flag_no_throw() const { return _cancel.load() || (_stop && _stop->load()); }
    // Throws exception_operation_cancelled when the request is to stop
    // (server/types/session_cancel.cpp: the libraries of the indices and
    // the queries call it, below the server's).
    void check_cancel_flag() const;

    // Held by a connection for the whole of each request it runs in the
    // session, so that a connection taking the session over never runs a
    // request beside one its predecessor is still running. Side requests
    // (interrupt, serializers) do not take it.
    session_turn& turn_mutex() { return _turn; }

private:
    // Releases the current binding; the session mutex is held.
    void release_binding();
    // Frees the index and the object of the client record, if any.
    void drop_client();

    // Reflected, in this order.
    ref<DBUser> _user;
    ref<DBClient> _client;
    // Set with the login, before it is published (_logged_in).
    obj_id _user_record;

    std::int64_t _created = 0;
    // Written by side connections' threads as well.
    std::atomic<std::int64_t> _last_access{0};
    std::uint32_t _peer_address = 0;
    // Set once on the owner's thread; side connections read it.
    std::atomic<SessionDatabase*> _database{nullptr};
    SessionIx _sessionix;
    SessionServer* _server = nullptr;
    object_model* _model = nullptr;
    std::unique_ptr<query_result> _query_result;
    std::uint32_t _timeout = default_timeout;
    std::uint32_t _detached_timeout = default_detached_timeout;
    // When the last connection let the session go; 0 while one has it, and
    // before the first.
    std::atomic<std::int64_t> _detached_at{0};
    std::atomic<bool> _expired{false};
    // Guards the binding to a connection.
    mutable std::mutex _mutex;
    const DBConnection* _connection = nullptr;
    // Set by the first binding: a later one needs a login.
    bool _bound_before = false;
    // Mirrors "the user reference is not null" for other threads.
    std::atomic<bool> _logged_in{false};
    // Sequentially consistent, so the owning thread sees an interrupt at once.
    std::atomic<bool> _cancel{false};
    const std::atomic<bool>* _stop = nullptr;
    session_turn _turn;

public:
    // The object store's state of the session. Other sessions' threads read
    // the numbers (to find the oldest snapshot), so they are atomic.

    // Held in read_txid and write_txid while the session neither reads nor writes.
    static constexpr std::uint64_t idle_txid = ~std::uint64_t(0);

    // The snapshot the session reads at, while it reads or writes.
    std::atomic<std::uint64_t> read_txid{idle_txid};
    // The number of the session's own transaction, while it writes.
    std::atomic<std::uint64_t> write_txid{idle_txid};
    // Data and index space reserved for that transaction, and what the
    // request announced.
    std::uint64_t tx_data_pos = 0;
    object_size tx_data_bytes;
    object_size tx_object_count;
    std::uint64_t tx_index_pos = 0;
    // Set between the start and the end of a read.
    std::atomic<bool> reading{false};
    // Set between the start and the end of a write.
    bool writing = false;
    // Versions taken out of the store's lists are freed only once every
    // session that could still stand on them has left: the store's
    // reclamation epoch when the session entered, all ones while idle.
    std::atomic<std::uint64_t> store_epoch{idle_txid};
    // The store's entries of the ids a read last widened, in their order,
    // when it found them all without following a reference: the records
    // of a select's batch are then sent without looking their ids up again.
    // Emptied when the read ends.
    std::vector<object_tx_details*> looked_up;
};

} // namespace trel
