// The database server's users and groups: look-ups, new ones, the login
// check, the root password and the right to administer.

#include <stdexcept>

#include "catalogue/group_refs.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "server/DatabaseServer_catalogue.h"
#include "server/catalogue_guard.h"
#include "server/catalogue_rights.h"

namespace trel {

DBUser* DatabaseServer::get_user(const user_id& id) const
{
    std::lock_guard lock(_server_mutex);
    const ServerDefinition* def = get_serverdef();
    if (!def)
        return nullptr;
    const auto it = def->users.find(id);
    return it == def->users.end() ? nullptr : it->second.ptr_t();
}

DBGroup* DatabaseServer::get_group(const group_id& id) const
{
    std::lock_guard lock(_server_mutex);
    const ServerDefinition* def = get_serverdef();
    if (!def)
        return nullptr;
    const auto it = def->groups.find(id);
    return it == def->groups.end() ? nullptr : it->second.ptr_t();
}

namespace {

// Records the object under its id in the map unless the id is taken; the
// map's owner then owns it. Whether it was recorded.
template <class T, class ID>
bool record_new(std::map<ID, ref<T>>& map, const ID& id, std::unique_ptr<T>& object)
{
    if (map.contains(id))
        return false;
    map[id] = ref<T>(object.release());
    return true;
}

} // namespace

bool DatabaseServer::add_user(std::unique_ptr<DBUser>& user)
{
    std::lock_guard lock(_server_mutex);
    if (!user || !get_serverdef())
        return false;
    // No new reading here: the user's groups are objects of the current one.
    catalogue& c = *_catalogue;
    DBUser* recorded = user.get();
    if (!record_new(c.serverdef->users, recorded->id(), user))
        return false;
    c.server_odb->updated(obj_ref(&ServerDefinition::kmv_class, c.serverdef));
    c.server_odb->commit_all();
    observe(c.server_odb->objectid(obj_ref(&DBUser::kmv_class, recorded)));
    return true;
}

bool DatabaseServer::add_group(std::unique_ptr<DBGroup>& group)
{
    std::lock_guard lock(_server_mutex);
    if (!group || !get_serverdef())
        return false;
    catalogue& c = *_catalogue;
    DBGroup* recorded = group.get();
    if (!record_new(c.serverdef->groups, recorded->id(), group))
        return false;
    c.server_odb->updated(obj_ref(&ServerDefinition::kmv_class, c.serverdef));
    c.server_odb->commit_all();
    observe(c.server_odb->objectid(obj_ref(&DBGroup::kmv_class, recorded)));
    return true;
}

ref<DBUser> DatabaseServer::authenticate(const ref<DBSession>& session, const user_id& id,
                                         const SessionPwd& proof) const
{
    // A refusal is told from the rights as last read, without waiting for
    // the catalogue's lock, which a database being opened may hold for long.
    if (const auto rights = rights_table_if_current()) {
        const catalogue_rights::user* known = rights->find_user(id);
        if (!known || !DBUser::proves(id, known->stored, session, proof)) {
            if (!known && Log::trace.active())
                Log::trace(LogEntry("User '" + id.text() + "' not found."));
            return ref<DBUser>();
        }
    }
    std::lock_guard lock(_server_mutex);
    const ServerDefinition* def = get_serverdef();
    if (!def)
        return ref<DBUser>();
    const auto it = def->users.find(id);
    if (it == def->users.end()) {
        if (Log::trace.active())
            Log::trace(LogEntry("User '" + id.text() + "' not found."));
        return ref<DBUser>();
    }
    DBUser* user = it->second.ptr_t();
    if (!user || !user->authenticate(session, proof))
        return ref<DBUser>();
    // Listed with the catalogue's model, which keeps it pointing at the user
    // when the catalogue is read again.
    ref<DBUser> found(user);
    found.set_model(&_catalogue->server_odb->objectmodel());
    return found;
}

bool DatabaseServer::proves(const ref<DBSession>& session, const obj_id& record, const user_id& name,
                            const SessionPwd& proof) const
{
    if (!_catalogue)
        return SessionServer::proves(session, record, name, proof);
    const std::shared_ptr<const catalogue_rights> rights = current_rights_table();
    const catalogue_rights::user* user = rights->find_record(record);
    return user && DBUser::proves(user->name, user->stored, session, proof);
}

DBUser* DatabaseServer::user_of(const DBSession& session) const
{
    std::lock_guard lock(_server_mutex);
    const ServerDefinition* def = get_serverdef();
    if (!def || !session.authenticated())
        return nullptr;
    for (const auto& [id, r] : def->users)
        if (r.object_id() == session.user_record())
            return r.ptr_t();
    return nullptr;
}

bool DatabaseServer::set_root_password(const password& p, bool* access_given)
{
    std::lock_guard lock(_server_mutex);
    if (access_given)
        *access_given = false;
    if (get_serverdef())
        refresh_catalogue();
    DBUser* root = get_user(_server_root_uid);
    if (!root)
        return false;
    catalogue& c = *_catalogue;
    ServerDefinition& def = *c.serverdef;
    const auto own = def.models.find(database_name::server);
    ServerDefinition::DatabaseDefinition* server_db = own == def.models.end() ? nullptr : own->second.ptr_t();
    // A password alone would not let root administer a catalogue that lost
    // this entry: nothing is changed then.
    if (!server_db)
        throw std::runtime_error("the catalogue names no database \"trel::server\", so root could not administer "
                                 "the server with it");
    DBGroup* made = nullptr;
    if (!share_group(root->groups(), server_db->groups())) {
        // Root reaches the server's database again through group "root",
        // made anew when it was dropped.
        DBGroup* group = get_group(_server_root_gid);
        if (!group) {
            made = new DBGroup(_server_root_gid);
            def.groups[_server_root_gid] = ref<DBGroup>(made);
            c.server_odb->updated(obj_ref(&ServerDefinition::kmv_class, c.serverdef));
            group = made;
        }
        root->add_group(ref<DBGroup>(group));
        server_db->add_group(group);
        c.server_odb->updated(obj_ref(&ServerDefinition::DatabaseDefinition::kmv_class, server_db));
        if (access_given)
            *access_given = true;
        if (Log::info.active())
            Log::info(LogEntry("Root reaches \"trel::server\" again through group 'root'"));
    }
    root->password(p);
    c.server_odb->updated(obj_ref(&DBUser::kmv_class, root));
    c.server_odb->commit_all();
    if (made)
        observe(c.server_odb->objectid(obj_ref(&DBGroup::kmv_class, made)));
    return true;
}

void DatabaseServer::check_catalogue_change(const std::string& records, std::uint64_t count,
                                            const srl_bin_reg* database_registry)
{
    std::lock_guard lock(_server_mutex);
    if (!get_serverdef())
        return;
    refresh_catalogue();
    catalogue& c = *_catalogue;
    const obj_id id = c.server_odb->objectid(obj_ref(&ServerDefinition::kmv_class, c.serverdef));
    const catalogue_guard::view before = catalogue_guard::view_of(*c.serverdef, id);
    catalogue_guard::check(before, catalogue_guard::after_records(before, records, count, database_registry));
}

} // namespace trel
