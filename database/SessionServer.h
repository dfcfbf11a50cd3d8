#pragma once
// What a session asks of the server it belongs to: the login check and the
// database to connect to. The database server object answers it; a session
// reaches its server only through this, so it can be run against a server
// of its own in tests.

#include "catalogue/DBUser.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "rfx/objects/ref.h"

namespace trel {

class DBSession;
class DatabaseServer;
class ObjectDB;

class SessionServer {
public:
    // The user of that id when the proof is right for the session (the
    // record the server's catalogue holds); else the null reference.
    virtual ref<DBUser> authenticate(const ref<DBSession>& session, const user_id& id,
                                     const SessionPwd& proof) const = 0;
    // Whether the proof is right for the session and the password, as the
    // catalogue now stands, of the user whose stored record is `record`; the
    // name is the one the session logged in with. By default: the user who
    // bears the name now, when that is the same record.
    virtual bool proves(const ref<DBSession>& session, const obj_id& record, const user_id& name,
                        const SessionPwd& proof) const
    {
        const ref<DBUser> found = authenticate(session, name, proof);
        return found.ptr_t() != nullptr && found.object_id() == record;
    }
    // The database of that name, opened if need be, when the session's user
    // shares a group with it; else null.
    virtual ObjectDB* connect(DBSession& session, const database_name& name) = 0;
    // The database server behind this interface, for the requests that an
    // in-process client runs; null for a server that is no database server.
    virtual DatabaseServer* database_server() { return nullptr; }

protected:
    // Never deleted through this interface.
    ~SessionServer() = default;
};

} // namespace trel
