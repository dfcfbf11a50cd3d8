// The server's side of a session: login, connecting to a database, client
// records, binding to connections, expiry and the cancel flag.

#include "server/types/DBSession.h"

#include <typeinfo>

#include "error/server_exceptions.h"
#include "rfx/objects/object_list.h"
#include "database/CommandObjectModel.h"
#include "server/DBConnection.h"
#include "server/DatabaseServer.h"
#include "database/ObjectDB.h"
#include "database/SessionServer.h"
#include "server/session_clock.h"

namespace trel {

namespace {

obj_ref as_object(DBSession* s) { return obj_ref(DBSession::kmv_class, s); }

} // namespace

void DBSession::init(const DBConnection* connection)
{
    // The owner of a server connection is the database server; a session
    // knows it only as what it asks of it.
    streamtools::server_base* owner = connection->streamtools::connection_base::server();
    if (!owner)
        throw std::bad_cast();
    _server = &dynamic_cast<SessionServer&>(*owner);
    if (DatabaseServer* served = _server->database_server())
        _stop = &served->stop_requested();
    _created = session_clock::now();
    _last_access.store(_created);
    _peer_address = connection->address();
    _query_result = std::make_unique<query_result>();
}

void DBSession::local_connect(SessionServer* server, ObjectDB* db, DBUser* u, CommandObjectModel* model)
{
    _model = model;
    _server = server;
    _created = session_clock::now();
    _last_access.store(_created);
    user(u);
    _database = db;
    db->alloc_session(*this);
    client(new DBClient());
    db->alloc_client(_client);
}

bool DBSession::authenticate(const user_id& id, const SessionPwd& proof)
{
    if (!_server)
        throw exception_session_not_init();
    if (authenticated())
        throw exception_session_already_authenticated();
    // The proof was made for the session's id as its client knows it: the
    // one the session's model gives it.
    ref<DBSession> self(this);
    self.set_model(_model);
    _user = _server->authenticate(self, id, proof);
    // The server hands out the catalogue's reference, which carries the
    // record's id.
    if (!(_user == ref<DBUser>()))
        _user_record = _user.object_id();
    _logged_in.store(!(_user == ref<DBUser>()));
    return authenticated();
}

bool DBSession::proves(const obj_id& self_id, const user_id& id, const SessionPwd& proof) const
{
    if (!_server || !authenticated())
        return false;
    // The name the session logged in with, as its client knows it...
    const DBUser* own = _user.ptr_t();
    if (!own || !(own->id() == id))
        return false;
    // ...and a proof made for the id the client names the session by, with
    // the password the session's user has now: a renamed user may take its
    // session up again, a user made since under the same name may not.
    const ref<DBSession> self(self_id);
    return _server->proves(self, _user_record, id, proof);
}

bool DBSession::connect(const database_name& name)
{
    if (!_server)
        throw exception_session_not_init();
    if (connected())
        throw exception_session_already_connected();
    // Without a login there is nothing to connect as: refused before the
    // server opens any database on its behalf.
    if (!authenticated())
        throw exception_objectmodel_not_found(name.text(), {});
    ObjectDB* db = _server->connect(*this, name);
    if (!db) {
        // Whether the database is missing or this user may not use it is
        // not told apart: a refusal says nothing of what exists.
        const DBUser* u = _user.ptr_t();
        throw exception_objectmodel_not_found(name.text(), u ? u->id().text() : std::string());
    }
    _database = db;
    db->alloc_session(*this);
    return true;
}

ObjectDB* DBSession::database() const
{
    // Only database objects are ever given to a session.
    return static_cast<ObjectDB*>(_database.load());
}

ref<DBClient> DBSession::new_client()
{
    if (connected()) {
        drop_client();
        client(new DBClient());
        database()->alloc_client(_client);
    }
    return _client;
}

ref<DBClient> DBSession::existing_client(const ref<DBClient>& given)
{
    if (connected()) {
        DBClient* current = _client.ptr_t();
        if (current && given.ptr_t() == current) {
            // The same record again: its index is handed out afresh.
            database()->free_clientix(current->clientix());
            current->clientix(ClientIx::none);
        } else {
            drop_client();
        }
        _client = given;
        _client.set_model(_model);
        database()->alloc_client(_client);
    }
    return _client;
}

void DBSession::user(DBUser* u)
{
    _user = ref<DBUser>(u);
    _user.set_model(_model);
    _logged_in.store(u != nullptr);
}

void DBSession::client(DBClient* c)
{
    _client = ref<DBClient>(c);
    _client.set_model(_model);
}

const DBConnection* DBSession::connection() const
{
    std::lock_guard l(_mutex);
    return _connection;
}

bool DBSession::connection_opened(const DBConnection* connection)
{
    std::lock_guard l(_mutex);
    if (check_expiration())
        return false;
    // Every refusal is decided before anything changes, so that a refused
    // connection leaves the session and its owner's connection as they were.
    // Only the session's own peer may bind it, which also keeps network
    // connections off in-process sessions (peer address 0); and a session is
    // taken up again only once it has logged in.
    if (connection->address() != _peer_address)
        return false;
    if (_bound_before && !authenticated() && connection != _connection)
        return false;
    // A session is taken up only once the connection that had it is gone:
    // no request of one connection ever ends another's.
    if (_connection && _connection != connection)
        return false;
    _connection = connection;
    _detached_at.store(0);
    _bound_before = true;
    if (SessionDatabase* db = _database.load())
        db->alloc_session(*this);
    CommandObjectModel& model = connection->cmd_object_model();
    model.set_objectid(as_object(this), objectid(as_object(this)));
    _model = &model;
    return true;
}

void DBSession::connection_closed(const DBConnection* connection)
{
    std::lock_guard l(_mutex);
    if (connection != _connection)
        return;
    release_binding();
    // Nothing fetches what is left of the last selection until the session
    // is taken up again, which may be never: its memory goes now.
    if (_query_result)
        _query_result->drop();
}

void DBSession::release_binding()
{
    if (!(_client == ref<DBClient>())) {
        disconnect();
        _client.free();
        _client = ref<DBClient>();
    }
    _connection = nullptr;
    _detached_at.store(session_clock::now());
    // The model is the connection's and goes with it.
    _model = nullptr;
}

void DBSession::drop_client()
{
    if (DBClient* c = _client.ptr_t()) {
        database()->free_clientix(c->clientix());
        c->clientix(ClientIx::none);
    }
    _client.free();
    _client = ref<DBClient>();
}

void DBSession::access(const DBConnection* connection)
{
    _last_access.store(session_clock::now());
    if (connection && connection->address() != _peer_address)
        throw exception_invalid_session_address();
}

bool DBSession::check_expiration()
{
    if (_expired.load())
        return true;
    const std::int64_t now = session_clock::now();
    const std::int64_t detached = _detached_at.load();
    if (_last_access.load() + std::int64_t(_timeout) < now ||
        (detached != 0 && detached + std::int64_t(_detached_timeout) < now)) {
        _expired.store(true);
        return true;
    }
    return false;
}

} // namespace trel
