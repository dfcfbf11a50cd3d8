// The database server's rights as the catalogue stands: read into a table
// whenever the catalogue changed, which logins and the checks of requests
// use without the catalogue's lock.

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "catalogue/group_refs.h"
#include "server/DatabaseServer_catalogue.h"
#include "server/catalogue_rights.h"

namespace trel {

namespace rights_reading {

// The ids of the groups of the set that the catalogue still lists: a group
// taken out of the catalogue gives no right, whoever still names it.
std::vector<obj_id> sorted_group_ids(const group_set& groups, const std::set<obj_id>& listed)
{
    std::vector<obj_id> ids;
    ids.reserve(groups.size());
    for (const ref<DBGroup>& g : groups)
        if (listed.contains(g.object_id()))
            ids.push_back(g.object_id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A directory as one key whatever way its path is written: without "." and
// ".." parts, and without links as far as it exists.
std::string directory_key(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    return (error ? std::filesystem::path(path).lexically_normal() : p).string();
}

} // namespace rights_reading

using rights_reading::directory_key;
using rights_reading::sorted_group_ids;

std::shared_ptr<const catalogue_rights> DatabaseServer::rights_table_if_current() const
{
    const std::uint64_t generation = _catalogue_generation.load();
    std::lock_guard lock(_rights_mutex);
    if (_rights && _rights->generation == generation)
        return _rights;
    return nullptr;
}

std::shared_ptr<const catalogue_rights> DatabaseServer::current_rights_table() const
{
    // Read before the catalogue is: a change reported meanwhile makes the
    // next reader read it again.
    const std::uint64_t generation = _catalogue_generation.load();
    if (auto current = rights_table_if_current())
        return current;
    std::lock_guard lock(_server_mutex);
    // Reading the catalogue again changes no right: it only catches up.
    if (get_serverdef())
        const_cast<DatabaseServer&>(*this).refresh_catalogue();
    auto table = std::make_shared<catalogue_rights>();
    table->generation = generation;
    if (const ServerDefinition* def = get_serverdef()) {
        std::set<obj_id> listed;
        for (const auto& [id, r] : def->groups)
            if (r.ptr_t())
                listed.insert(r.object_id());
        for (const auto& [id, r] : def->users)
            if (const DBUser* u = r.ptr_t()) {
                const obj_id record = r.object_id();
                table->users.emplace(record,
                                     catalogue_rights::user{id, u->password(), sorted_group_ids(u->groups(), listed)});
                table->names.emplace(id, record);
            }
        for (const auto& [name, r] : def->models) {
            const ServerDefinition::DatabaseDefinition* d = r.ptr_t();
            if (!d)
                continue;
            if (name == database_name::server)
                table->server_groups = sorted_group_ids(d->groups(), listed);
            else
                table->databases.emplace(directory_key(database_directory(*d).str()),
                                         catalogue_rights::database{name, sorted_group_ids(d->groups(), listed)});
        }
    }
    std::lock_guard publish(_rights_mutex);
    if (!_rights || _rights->generation <= generation)
        _rights = table;
    return table;
}

bool DatabaseServer::administers(const DBSession& session) const { return rights_of(session).administers; }

session_rights DatabaseServer::rights_of(const DBSession& session) const
{
    session_rights rights;
    const ObjectDB* db = session.database();
    const DBUser* logged = session.authenticated() ? session.user().ptr_t() : nullptr;
    if (logged)
        rights.user = logged->id().text();
    if (!_catalogue) {
        // A server without a catalogue (a test of the serving half) knows
        // only what the session has.
        rights.user_defined = session.authenticated();
        rights.administers = rights.user_defined && administers(session);
        if (db)
            rights.database = db->dropped() ? session_rights::database_use::dropped
                                            : session_rights::database_use::allowed;
        return rights;
    }
    if (!logged)
        return rights;
    // By the record the session logged in as, in the catalogue as it
    // stands: a rename keeps it, a drop takes it out, and a user made under
    // the same name later is another record.
    const std::shared_ptr<const catalogue_rights> table = current_rights_table();
    const catalogue_rights::user* user = table->find_record(session.user_record());
    rights.user_defined = user != nullptr;
    if (user)
        rights.user = user->name.text();
    rights.administers = user && catalogue_rights::share(user->groups, table->server_groups);
    if (!db)
        return rights;
    if (db->is_server_db()) {
        rights.database_name = database_name::server.text();
        rights.database = rights.administers ? session_rights::database_use::allowed
                                             : session_rights::database_use::refused;
        return rights;
    }
    // The database by its directory: a rename keeps it, a drop takes it out.
    const auto named = db->dropped() ? table->databases.end() : table->databases.find(directory_key(db->dir().str()));
    if (named == table->databases.end()) {
        rights.database = session_rights::database_use::dropped;
        if (const auto* d = db->definition())
            rights.database_name = d->id().text();
        return rights;
    }
    rights.database_name = named->second.name.text();
    rights.database = user && catalogue_rights::share(user->groups, named->second.groups)
                          ? session_rights::database_use::allowed
                          : session_rights::database_use::refused;
    return rights;
}

} // namespace trel
