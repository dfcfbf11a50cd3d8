#pragma once
// What the server sides of the user, group and database requests share: the
// test that a session works on the server's own database, their replies, and
// an edit of the running server's catalogue.
//
// Every change goes through the running server's own client on the server
// database, under the server mutex, the one lock of that client: the copy
// that logins and connections read is the copy that is changed and
// committed, so no second copy can fall behind it. A request makes all its
// tests before it changes anything.

#include <functional>
#include <mutex>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "rfx/objects/ref.h"

namespace trel {

class Cmd;
class DBSession;
class DatabaseServer;
class odb;

namespace catalogue_requests {

// Whether the session is connected to the server's own database
// "trel::server"; false for a session connected to no database.
bool on_server_database(const DBSession& session);

// ResponseSuccess or ResponseFailed, bound to the request's session.
void succeed(Cmd& request);
void refuse(Cmd& request);

// An edit of the running server's catalogue. It holds the server mutex for
// its whole life and starts from a catalogue read again when the store
// reported a change of it. Groups it makes are recorded in the catalogue at
// once; when the edit ends without a commit they are taken out again.
class edit {
public:
    // exception_session_not_init for a server without a catalogue.
    explicit edit(DatabaseServer& server);
    ~edit();
    edit(const edit&) = delete;
    edit& operator=(const edit&) = delete;

    DatabaseServer& server() const { return _server; }
    ServerDefinition& definition() const { return *_def; }
    odb& client() const;

    // The user or group of the id, or null.
    DBUser* user(const user_id& id) const;
    DBGroup* group(const group_id& id) const;
    // The catalogue's reference to the group of the id. A missing group is
    // made with an empty description and recorded; `made` tells.
    ref<DBGroup> group_or_new(const group_id& id, bool& made);
    // Whether the edit made a group.
    bool made_groups() const { return !_made.empty(); }

    // Runs a step that commits the catalogue (the edit's groups go with it)
    // and answers whether it did; its answer. When it answers true the
    // edit's groups stay. When it raises, the catalogue in memory may hold
    // what was never stored: the server reads it again before it is used
    // next, and the exception goes on.
    bool commit(const std::function<bool()>& step);
    // Marks the objects changed and commits every change of the catalogue in
    // one transaction.
    void commit(const std::vector<obj_ref>& changed);

private:
    DatabaseServer& _server;
    std::unique_lock<std::recursive_mutex> _lock;
    ServerDefinition* _def = nullptr;
    std::vector<group_id> _made;
};

} // namespace catalogue_requests

} // namespace trel
