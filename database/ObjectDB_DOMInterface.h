#pragma once
// A database's own client: an internal session, logged in as the internal
// user "trel::server::database" (whose empty password is never compared
// with anything: the session is bound in-process and never logs in), and an
// in-process client on that session through which the database reads and
// writes its configuration objects. Used only under the database's
// catalogue lock.

#include <memory>

#include "catalogue/DBUser.h"
#include "catalogue/password.h"
#include "database/CommandObjectModel.h"
#include "database/ObjectDB.h"
#include "server/types/DBSession.h"

namespace trel {

class ObjectDB::DOMInterface {
public:
    static const user_id _db_user_id;
    static const password _db_user_pwd;

    // The session, the user and the client; not connected yet.
    DOMInterface();
    // The client goes first, then the session (which leaves its database
    // and gives back its client index); the model the session's references
    // are listed with goes last.
    ~DOMInterface();
    DOMInterface(const DOMInterface&) = delete;
    DOMInterface& operator=(const DOMInterface&) = delete;

    // Binds the session to the database in-process: registered there, with
    // a client record and a client index.
    void connect(ObjectDB& db);
    local_odb* dom() { return _dom.get(); }
    DBSession& session() { return _session; }

private:
    // Declared first, destroyed last: the session's references are listed
    // with it.
    CommandObjectModel _command_model;
    DBSession _session;
    DBUser _user;
    std::unique_ptr<local_odb> _dom;
};

} // namespace trel
