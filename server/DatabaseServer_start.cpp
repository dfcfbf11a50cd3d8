// The database server's catalogue: construction, the first start, the
// accessors and the catalogue's part of the stop and the tidy-up.

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "error/VersionInfo.h"
#include "error/server_exceptions.h"
#include "server/DatabaseServer_catalogue.h"
#include "database/session_log.h"

namespace trel {

const user_id DatabaseServer::_server_user_id{"trel::server"};
const user_id DatabaseServer::_server_root_uid{"root"};
const group_id DatabaseServer::_server_root_gid{"root"};

namespace {

void server_info(DBSession& session, const std::string& text)
{
    if (Log::info.active())
        Log::info(LogEntrySession(typeid(DatabaseServer), logged_session(session), text));
}

} // namespace

DatabaseServer::DatabaseServer(const std::string& host, long port, const directory& server_dir,
                               const directory& databases_dir, const std::set<startup_options>& options,
                               const connection_limits& limits)
    : DatabaseServer(host, port, limits)
{
    _catalogue = std::make_unique<catalogue>(server_dir, databases_dir);
    start_catalogue(server_dir, options);
}

void DatabaseServer::start_catalogue(const directory& server_dir, const std::set<startup_options>& options)
{
    catalogue& c = *_catalogue;
    ObjectDB::static_init();
    ServerDefinition::static_init();
    c.server_odb->log_object_ids(options.contains(startup_options::log_object_ids));

    c.server_database.is_server_db(true);
    c.server_session.local_connect(this, &c.server_database, &c.server_user, &c.command_model);
    c.server_database.load(c.server_session);
    c.doms[database_name::server] = &c.server_database;
    server_info(c.server_session, "Server version: " + VersionInfo::version().short_desc());

    obj_ref found;
    try {
        obj_ref target(&ServerDefinition::kmv_class, nullptr);
        found = c.server_odb->request(target, ServerDefinition::instance_name);
    } catch (const exception_named_object_does_not_exist&) {
        first_start(server_dir);
        return;
    }
    c.serverdef = static_cast<ServerDefinition*>(found.ptr());
    // A name that leads to no server definition is a damaged catalogue:
    // serving it would mean serving with no users at all.
    if (!c.serverdef)
        throw exception_named_object_does_not_exist(ServerDefinition::instance_name.text());
    const obj_id id = c.server_odb->objectid(found);
    server_info(c.server_session, "Loaded server definition: " + static_cast<std::string>(id));
    server_info(c.server_session, fmt::format("Server has {} databases", c.serverdef->models.size()));
    server_info(c.server_session, fmt::format("           {} users", c.serverdef->users.size()));
    // What an earlier run left when it was killed: directories of databases
    // dropped or half made.
    set_aside_unnamed(named_directories());
    c.server_database.add_observer_all(c.server_session, id, this);
    c.server_database.start_mgr_threads();
}

void DatabaseServer::first_start(const directory& server_dir)
{
    catalogue& c = *_catalogue;
    auto def = std::make_unique<ServerDefinition>(ServerDefinition::default_server_cache_management);
    const obj_ref root_object(&ServerDefinition::kmv_class, def.get());
    c.server_odb->mkid(root_object);
    c.serverdef = def.release();
    if (Log::trace.active())
        Log::trace(LogEntrySession(typeid(DatabaseServer), logged_session(c.server_session),
                                   "Created new server definition: " +
                                       static_cast<std::string>(c.server_odb->objectid(root_object))));

    // Recorded as "." (the server directory itself), like every directory
    // the server makes, relative to the server directory.
    auto* own = new ServerDefinition::DatabaseDefinition(database_name::server, c.recorded_path(server_dir),
                                                         c.serverdef->server_cache_management.get());
    c.serverdef->models[database_name::server] = ref<ServerDefinition::DatabaseDefinition>(own);
    auto* group = new DBGroup(_server_root_gid);
    // Root starts without a password, so nobody can log in as root before
    // one is set (the program sets the one given at create, or a generated
    // one, in the same run).
    auto* root = new DBUser(_server_root_uid, password());
    c.serverdef->groups[_server_root_gid] = ref<DBGroup>(group);
    c.serverdef->users[_server_root_uid] = ref<DBUser>(root);
    root->add_group(ref<DBGroup>(group));
    own->add_group(group);

    c.server_odb->commit(root_object, ServerDefinition::instance_name);
    server_info(c.server_session, "Server initialized (first start). Please restart.");
    shut_down();
}

ServerDefinition* DatabaseServer::get_serverdef() const { return _catalogue ? _catalogue->serverdef : nullptr; }

odb& DatabaseServer::serverdb()
{
    if (!_catalogue)
        throw exception_session_not_init();
    return *_catalogue->server_odb;
}

std::map<database_name, ObjectDB*> DatabaseServer::doms() const
{
    std::lock_guard lock(_server_mutex);
    return _catalogue ? _catalogue->doms : std::map<database_name, ObjectDB*>();
}

namespace {

template <class MAP>
std::set<typename MAP::key_type> catalogue_keys(const MAP& map)
{
    std::set<typename MAP::key_type> out;
    for (const auto& [key, value] : map)
        out.insert(key);
    return out;
}

} // namespace

std::set<database_name> DatabaseServer::domdefs() const
{
    std::lock_guard lock(_server_mutex);
    return get_serverdef() ? catalogue_keys(get_serverdef()->models) : std::set<database_name>();
}

std::set<user_id> DatabaseServer::users() const
{
    std::lock_guard lock(_server_mutex);
    return get_serverdef() ? catalogue_keys(get_serverdef()->users) : std::set<user_id>();
}

std::set<group_id> DatabaseServer::groups() const
{
    std::lock_guard lock(_server_mutex);
    return get_serverdef() ? catalogue_keys(get_serverdef()->groups) : std::set<group_id>();
}

void DatabaseServer::shut_down_databases()
{
    if (!_catalogue)
        return;
    for (auto& [name, db] : _catalogue->doms)
        db->shut_down();
}

void DatabaseServer::tidy_databases()
{
    if (!_catalogue || _catalogue->tidied)
        return;
    catalogue& c = *_catalogue;
    c.tidied = true;
    c.server_session.disconnect();
    for (auto& [name, db] : c.doms)
        db->tidy();
    for (auto& [name, db] : c.doms)
        if (db != &c.server_database)
            delete db;
    c.doms.clear();
    // A dropped database keeps no index state: nothing opens it again.
    for (ObjectDB* db : c.dropped) {
        const directory dir = db->dir();
        delete db;
        set_aside(dir, "its database was dropped");
    }
    c.dropped.clear();
    // Each reading's definition owns what it reaches (the shared default
    // cache record aside): its model forgets the parts it holds by pointer,
    // and the definition's destructor releases them and, through the model,
    // what its maps refer to.
    const auto release = [](odb& model, ServerDefinition*& def) {
        if (!def)
            return;
        model.rmobj_r(obj_ref(&ServerDefinition::kmv_class, def), odb::pointer_type::pointers);
        delete def;
        def = nullptr;
    };
    release(*c.server_odb, c.serverdef);
    for (auto& [model, def] : c.retired)
        release(*model, def);
}

void DatabaseServer::refresh_catalogue()
{
    catalogue& c = *_catalogue;
    if (!c.serverdef || !c.stale.exchange(false))
        return;
    const std::set<std::filesystem::path> before = named_directories();
    try {
        auto fresh = std::make_unique<odb>(c.server_session);
        fresh->log_object_ids(c.server_odb->log_object_ids());
        obj_ref target(&ServerDefinition::kmv_class, nullptr);
        auto* def = static_cast<ServerDefinition*>(fresh->request(target, ServerDefinition::instance_name).ptr());
        if (!def)
            throw exception_named_object_does_not_exist(ServerDefinition::instance_name.text());
        c.retired.emplace_back(std::move(c.server_odb), c.serverdef);
        c.server_odb = std::move(fresh);
        c.serverdef = def;
    } catch (...) {
        c.stale.store(true);
        throw;
    }
    close_dropped();
    // A database dropped while nothing had it open: its directory is moved
    // aside at once too.
    const std::set<std::filesystem::path> now = named_directories();
    for (const std::filesystem::path& gone : before)
        if (!now.contains(gone))
            set_aside(directory(gone.string()), "its database was dropped");
}

void DatabaseServer::refresh_server_objects()
{
    if (_catalogue && _catalogue->serverdef)
        refresh_catalogue();
}

void DatabaseServer::observe(const obj_id& id)
{
    _catalogue->server_database.add_observer(_catalogue->server_session, id, this);
}

} // namespace trel
