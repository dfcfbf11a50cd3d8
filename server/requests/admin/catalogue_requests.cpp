#include "server/requests/admin/catalogue_requests.h"

#include "client/odb.h"
#include "error/server_exceptions.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "server/DatabaseServer.h"
#include "database/ObjectDB.h"
#include "server/types/DBSession.h"

namespace trel::catalogue_requests {

bool on_server_database(const DBSession& session)
{
    const ObjectDB* db = session.database();
    return db && db->is_server_db();
}

void succeed(Cmd& request)
{
    request.store_response(new ResponseSuccess(static_cast<const CmdSessionBase&>(request).session()));
}

void refuse(Cmd& request)
{
    request.store_response(new ResponseFailed(static_cast<const CmdSessionBase&>(request).session()));
}

edit::edit(DatabaseServer& server) : _server(server), _lock(server.server_mutex())
{
    // Read again first when another session changed the stored catalogue:
    // a commit from an outdated copy would be refused.
    _server.get_domdef(database_name::server);
    _def = _server.get_serverdef();
    if (!_def)
        throw exception_session_not_init();
}

edit::~edit()
{
    // Made but never committed: nothing refers to them but what the edit
    // built, which goes with the request.
    for (const group_id& id : _made) {
        const auto it = _def->groups.find(id);
        if (it == _def->groups.end())
            continue;
        DBGroup* group = it->second.ptr_n() ? static_cast<DBGroup*>(it->second.ptr_n()) : nullptr;
        _def->groups.erase(it);
        delete group;
    }
}

odb& edit::client() const { return _server.serverdb(); }

DBUser* edit::user(const user_id& id) const
{
    const auto it = _def->users.find(id);
    return it == _def->users.end() ? nullptr : it->second.ptr_t();
}

DBGroup* edit::group(const group_id& id) const
{
    const auto it = _def->groups.find(id);
    return it == _def->groups.end() ? nullptr : it->second.ptr_t();
}

ref<DBGroup> edit::group_or_new(const group_id& id, bool& made)
{
    made = false;
    if (const auto it = _def->groups.find(id); it != _def->groups.end() && it->second.ptr_t())
        return it->second;
    auto* fresh = new DBGroup(id);
    _def->groups[id] = ref<DBGroup>(fresh);
    _made.push_back(id);
    made = true;
    return _def->groups[id];
}

bool edit::commit(const std::function<bool()>& step)
{
    bool done = false;
    try {
        done = step();
    } catch (...) {
        // Whatever the step recorded now belongs to the catalogue in memory,
        // which the server no longer trusts.
        _made.clear();
        _server.objects_changed();
        throw;
    }
    if (done) {
        _made.clear();
        // The store tells the server only of the objects it observes, and a
        // restarted server observes what its definition points to, not
        // every user and group: the rights that logins are checked against
        // are read again after every change, whatever it changed.
        _server.objects_changed();
    }
    return done;
}

void edit::commit(const std::vector<obj_ref>& changed)
{
    commit([&] {
        odb& db = client();
        for (const obj_ref& o : changed)
            db.updated(o);
        db.commit_all();
        return true;
    });
}

} // namespace trel::catalogue_requests
