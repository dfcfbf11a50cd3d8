// The database server's databases: finding a definition, opening a database
// on first use, connecting sessions by group, creating databases.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "catalogue/group_refs.h"
#include "error/Log.h"
#include "error/server_exceptions.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "server/DatabaseServer_catalogue.h"
#include "database/database_lock.h"
#include "database/session_log.h"
#include "store/DBStorageFile.h"
#include "store/open_stop.h"
#include "store/tx_log_scan.h"

namespace trel {

namespace {

void databases_trace(const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntry(text));
}

std::string group_lines(const group_set& groups)
{
    std::string text;
    for (const ref<DBGroup>& g : groups)
        text += static_cast<std::string>(g.object_id()) + "\n";
    return text;
}

// A path without "." and ".." parts and without links, as far as it
// exists.
std::filesystem::path plain(const std::string& path)
{
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal() : p;
}

// A name the server gives the directory of a database it makes: the 16
// lower-case hexadecimal digits of the definition's id.
bool server_made_name(const std::string& name)
{
    return name.size() == 16 && std::all_of(name.begin(), name.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

// Whether the directory's transaction index names any object: a database
// whose creation was cut off holds none (nothing connects to a database
// before its definition is stored).
bool holds_objects(const std::filesystem::path& dir)
{
    const std::string index = (dir / DBStorageFile::index_file_name).string();
    const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } close{fd};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return size < 0;
    std::uint64_t objects = 0;
    tx_log_scan scan;
    scan.run([fd](char* buffer, std::uint64_t n, std::uint64_t pos) {
                 return std::int64_t(::pread(fd, buffer, n, off_t(pos)));
             },
             std::uint64_t(size), [&objects](const index_item*, std::uint64_t n) { objects += n; });
    return objects > 0;
}

void databases_info(const std::string& text)
{
    if (Log::info.active())
        Log::info(LogEntry(text));
}

} // namespace

std::string DatabaseServer::catalogue::recorded_path(const directory& dir) const
{
    const std::filesystem::path relative = plain(dir.str()).lexically_relative(plain(server_dir.str()));
    return relative.empty() ? dir.str() : relative.string();
}

directory DatabaseServer::catalogue::resolved(const std::string& path) const
{
    if (path.empty() || std::filesystem::path(path).is_absolute())
        return directory(path);
    return directory((plain(server_dir.str()) / path).lexically_normal().string());
}

directory DatabaseServer::database_directory(const ServerDefinition::DatabaseDefinition& def) const
{
    return _catalogue ? _catalogue->resolved(def.path()) : directory(def.path());
}

ServerDefinition::DatabaseDefinition* DatabaseServer::get_domdef(const database_name& name)
{
    std::lock_guard lock(_server_mutex);
    if (!get_serverdef())
        return nullptr;
    refresh_catalogue();
    const auto& models = _catalogue->serverdef->models;
    const auto it = models.find(name);
    return it == models.end() ? nullptr : it->second.ptr_t();
}

ObjectDB* DatabaseServer::get_odb(DBSession& session, const database_name& name)
{
    std::unique_lock lock(_server_mutex);
    const ServerDefinition::DatabaseDefinition* def = nullptr;
    std::string opening;
    for (;;) {
        if (!get_serverdef())
            return nullptr;
        catalogue& c = *_catalogue;
        refresh_catalogue();
        if (const auto it = c.doms.find(name); it != c.doms.end()) {
            databases_trace(name.text() + " exist and is loaded already");
            return it->second;
        }
        def = get_domdef(name);
        if (!def) {
            databases_trace(name.text() + " does not exist");
            return nullptr;
        }
        // A database renamed since it was opened is open under its old name:
        // it moves to the new one rather than being opened a second time.
        const directory dir = database_directory(*def);
        for (auto it = c.doms.begin(); it != c.doms.end(); ++it)
            if (it->second != &c.server_database && plain(it->second->dir().str()) == plain(dir.str()) &&
                !c.serverdef->models.contains(it->first)) {
                ObjectDB* open = it->second;
                c.doms.erase(it);
                c.doms[name] = open;
                databases_trace(name.text() + " exist and is loaded already");
                return open;
            }
        opening = plain(dir.str()).string();
        if (!c.opening.contains(opening))
            break;
        // Another connection opens it: this one waits (and ends at a stop
        // or an interrupt), then finds it open, or tries itself.
        _opened_cv.wait_for(lock, std::chrono::milliseconds(50));
        session.check_cancel_flag();
    }
    catalogue& c = *_catalogue;
    c.opening.insert(opening);
    struct opened_mark {
        DatabaseServer& server;
        const std::string& dir;
        ~opened_mark()
        {
            server._catalogue->opening.erase(dir);
            server._opened_cv.notify_all();
        }
    } mark{*this, opening};
    const directory dir = database_directory(*def);
    std::unique_ptr<ObjectDB> db;
    {
        // Without the server mutex: logins, other databases and a stop go
        // on while the store of a large database is read. A stop ends the
        // reading (the session's stop flag); the definition stays valid (an
        // earlier reading of the catalogue is kept while the server runs).
        lock.unlock();
        struct relock {
            std::unique_lock<std::recursive_mutex>& lock;
            ~relock() { lock.lock(); }
        } again{lock};
        const store_open_stop stop([&session] { return session.check_cancel_flag_no_throw(); });
        try {
            db = std::make_unique<ObjectDB>(def, dir);
        } catch (const exception_database_locked& e) {
            // Another server (or a copy of this one) serves it: this one stays
            // off its files, says why, and serves the rest.
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Database '{}' is not opened: {}", name.text(), e.what())));
            throw;
        } catch (const exception_operation_cancelled&) {
            databases_info(fmt::format("Opening database '{}' stopped", name.text()));
            return nullptr;
        }
        bool loaded = false;
        try {
            // Indices that lag behind the store are caught up aside, and
            // their files read there, so that neither this open nor the
            // classes the catch-up does not touch wait for it.
            loaded = db->load(session, ObjectDB::catch_up::aside);
        } catch (const exception_operation_cancelled&) {
            databases_info(fmt::format("Opening database '{}' stopped", name.text()));
        } catch (const std::exception& e) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("{} failed to load: {}", name.text(), e.what())));
        }
        if (!loaded) {
            databases_trace(name.text() + " exist, but failed to load");
            return nullptr;
        }
    }
    // Published only while the server serves and the catalogue still names
    // it so; else closed again as at a stop.
    const auto close_again = [&db] {
        db->shut_down();
        db->tidy();
        db.reset();
    };
    const ServerDefinition::DatabaseDefinition* now = get_domdef(name);
    if (_stop_requested.load() || _catalogue->tidied || !now ||
        plain(database_directory(*now).str()) != plain(dir.str())) {
        close_again();
        return nullptr;
    }
    databases_trace(name.text() + " exist and loaded successfully");
    ObjectDB* opened = db.release();
    c.doms[name] = opened;
    opened->start_mgr_threads();
    return opened;
}

ObjectDB* DatabaseServer::connect(DBSession& session, const database_name& name)
{
    if (!_catalogue)
        return nullptr;
    const auto failed = [&] {
        if (Log::warning.active())
            Log::warning(LogEntrySession(typeid(DatabaseServer), logged_session(session),
                                         "Connection to " + name.text() + " Failed"));
        return nullptr;
    };
    {
        std::lock_guard lock(_server_mutex);
        const ServerDefinition::DatabaseDefinition* def = get_domdef(name);
        if (!def)
            return failed();
        // Login and group are checked before anything is opened: a session may
        // not make the server load a database it cannot use.
        // The user as the catalogue has it now, by the record the session
        // logged in as: the session's own copy is that of the reading it
        // logged in with, and its name may since be another user's.
        const DBUser* user = user_of(session);
        if (!user)
            return nullptr;
        if (Log::trace.active()) {
            const ref<DBSession> logged = logged_session(session);
            Log::trace(LogEntrySession(typeid(DatabaseServer), logged, "User groups: "));
            Log::trace(LogEntrySession(typeid(DatabaseServer), logged, group_lines(user->groups())));
            Log::trace(LogEntrySession(typeid(DatabaseServer), logged, "DB groups for " + def->id().text() + ":"));
            Log::trace(LogEntrySession(typeid(DatabaseServer), logged, group_lines(def->groups())));
        }
        if (!share_group(user->groups(), def->groups()))
            return nullptr;
    }
    // The open of a database not open yet runs without the server mutex
    // (get_odb takes it itself).
    ObjectDB* db = get_odb(session, name);
    if (!db && _stop_requested.load())
        // A stop ended the open: the request is cut off by the stop, the
        // database is neither missing nor refused to the user.
        throw exception_operation_cancelled();
    if (!db)
        return failed();
    if (Log::info.active())
        Log::info(LogEntrySession(typeid(DatabaseServer), logged_session(session), "Connected to " + name.text()));
    return db;
}

bool DatabaseServer::create_odb(std::unique_ptr<ServerDefinition::DatabaseDefinition>& def)
{
    std::lock_guard lock(_server_mutex);
    if (!def || !get_serverdef())
        return false;
    catalogue& c = *_catalogue;
    // No new reading here: the definition's groups are objects of the
    // current one, which a new reading would no longer know.
    databases_trace("DatabaseServer::create_odb: begin update");
    databases_trace("DatabaseServer::create_odb: update done");
    if (c.serverdef->models.contains(def->id()))
        return false;
    // The server names the directory; a path the client sent is neither
    // tested nor used.
    const obj_ref def_object(&ServerDefinition::DatabaseDefinition::kmv_class, def.get());
    const obj_id id = c.server_odb->objectid(def_object);
    const directory made(ServerDefinition::DatabaseDefinition::directory_in(c.databases_dir.str(), id));
    def->path(c.recorded_path(made));
    // A directory made here goes again unless the definition naming it is
    // stored: a refused or failed creation leaves nothing behind, and one
    // cut off by a crash is removed at the next start.
    const auto remove_made = [&made] {
        std::error_code error;
        std::filesystem::remove_all(made.str(), error);
        if (error && Log::error.active())
            Log::error(LogEntry(fmt::format("Directory '{}' of a database not created is not removed: {}",
                                            made.str(), error.message())));
    };
    bool created = false;
    try {
        created = ObjectDB::create(made);
        if (created) {
            // Opened once, so that a database that cannot be opened is
            // never recorded; the first connect opens it for good.
            ObjectDB opened(def.get(), made);
        }
    } catch (...) {
        c.server_odb->rmobj(def_object);
        if (created)
            remove_made();
        throw;
    }
    if (!created) {
        // The caller keeps the definition: the model must not.
        c.server_odb->rmobj(def_object);
        return false;
    }
    ServerDefinition::DatabaseDefinition* recorded = def.release();
    c.serverdef->models[recorded->id()] = ref<ServerDefinition::DatabaseDefinition>(recorded);
    c.server_odb->updated(obj_ref(&ServerDefinition::kmv_class, c.serverdef));
    c.server_odb->updated(def_object);
    try {
        c.server_odb->commit_all();
    } catch (...) {
        // Not stored: the catalogue is read again from the store before its
        // next use, without the definition, and its directory goes.
        c.stale.store(true);
        remove_made();
        throw;
    }
    observe(id);
    return true;
}

bool DatabaseServer::add_existing_dom(DBSession& session, std::unique_ptr<ServerDefinition::DatabaseDefinition>& def)
{
    std::lock_guard lock(_server_mutex);
    if (!def || !get_serverdef())
        return false;
    catalogue& c = *_catalogue;
    // Only a directory of the databases directory: the definition may come
    // from outside, and the server opens and writes what it names.
    if (directory(def->path()).parent().str() != c.databases_dir.str() || !def->exist() ||
        c.serverdef->models.contains(def->id()))
        return false;
    {
        ObjectDB trial(def.get(), database_directory(*def));
        if (!trial.load(session))
            return false;
        trial.tidy();
    }
    const obj_ref def_object(&ServerDefinition::DatabaseDefinition::kmv_class, def.get());
    ServerDefinition::DatabaseDefinition* recorded = def.release();
    c.serverdef->models[recorded->id()] = ref<ServerDefinition::DatabaseDefinition>(recorded);
    c.server_odb->updated(obj_ref(&ServerDefinition::kmv_class, c.serverdef));
    c.server_odb->commit_all();
    observe(c.server_odb->objectid(def_object));
    return true;
}

void DatabaseServer::close_dropped()
{
    catalogue& c = *_catalogue;
    if (!c.serverdef)
        return;
    std::map<std::filesystem::path, database_name> named;
    for (const auto& [name, r] : c.serverdef->models)
        if (const ServerDefinition::DatabaseDefinition* def = r.ptr_t())
            named.emplace(plain(database_directory(*def).str()), name);
    std::vector<std::pair<database_name, ObjectDB*>> moved;
    for (auto it = c.doms.begin(); it != c.doms.end();) {
        ObjectDB* db = it->second;
        if (db == &c.server_database) {
            ++it;
            continue;
        }
        const auto now = named.find(plain(db->dir().str()));
        if (now != named.end() && now->second == it->first) {
            ++it;
            continue;
        }
        if (now != named.end()) {
            // Renamed: the name it had may now belong to a new database.
            moved.emplace_back(now->second, db);
        } else {
            // Its sessions are refused from their next request on, and a
            // database made under its name gets a directory of its own.
            if (Log::info.active())
                Log::info(LogEntry(fmt::format("Database '{}' was dropped: closed", it->first.text())));
            db->dropped(true);
            db->shut_down();
            // Moved aside at once, so that a crash from here on leaves no
            // directory under the name of a database that is gone; the
            // files stay open for the sessions that still hold it.
            set_aside(db->dir(), "its database was dropped");
            c.dropped.push_back(db);
        }
        it = c.doms.erase(it);
    }
    for (const auto& [name, db] : moved)
        c.doms[name] = db;
}

void DatabaseServer::set_aside(const directory& dir, const std::string& why)
{
    // Kept, not deleted: a drop is a change of the catalogue, which an
    // administrator may want to undo by hand.
    std::error_code error;
    const std::filesystem::path from(dir.str());
    if (!std::filesystem::exists(from, error))
        return;
    std::filesystem::path to = from;
    to += ".dropped";
    for (int n = 2; std::filesystem::exists(to, error); ++n) {
        to = from;
        to += ".dropped-" + std::to_string(n);
    }
    std::filesystem::rename(from, to, error);
    if (!error) {
        // On the device before anything relies on it.
        try {
            directory(from.parent_path().string()).sync();
        } catch (const std::exception&) {
        }
    }
    if (Log::info.active() && !error)
        Log::info(LogEntry(fmt::format("Directory '{}' kept as '{}': {}", from.string(), to.string(), why)));
    if (Log::error.active() && error)
        Log::error(LogEntry(fmt::format("Directory of a dropped database '{}' not moved aside: {}", from.string(),
                                        error.message())));
}

void DatabaseServer::set_aside_unnamed(const std::set<std::filesystem::path>& named)
{
    catalogue& c = *_catalogue;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(c.databases_dir.str(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path path = it->path();
        std::error_code kind;
        if (!server_made_name(path.filename().string()) || !it->is_directory(kind) || it->is_symlink(kind) ||
            named.contains(plain(path.string())))
            continue;
        const directory dir(path.string());
        // Another server may serve it (a copy of this one's catalogue): its
        // lock says so, and then it is left alone.
        std::unique_ptr<database_lock> lock;
        try {
            lock = std::make_unique<database_lock>(dir);
        } catch (const std::exception& e) {
            databases_info(fmt::format("Directory '{}' is named by no database, and left as it is: {}",
                                       path.string(), e.what()));
            continue;
        }
        if (holds_objects(path)) {
            set_aside(dir, "no database names it (dropped)");
            continue;
        }
        lock.reset();
        std::error_code gone;
        std::filesystem::remove_all(path, gone);
        if (gone) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Directory '{}' of a database whose creation was cut off is not "
                                                "removed: {}",
                                                path.string(), gone.message())));
        } else {
            databases_info(fmt::format("Removed directory '{}': no database names it and it holds no object (its "
                                       "creation was cut off)",
                                       path.string()));
        }
    }
}

std::set<std::filesystem::path> DatabaseServer::named_directories() const
{
    std::set<std::filesystem::path> named;
    if (!_catalogue || !_catalogue->serverdef)
        return named;
    for (const auto& [name, r] : _catalogue->serverdef->models)
        if (const ServerDefinition::DatabaseDefinition* def = r.ptr_t())
            named.insert(plain(database_directory(*def).str()));
    return named;
}

bool DatabaseServer::drop_odb(const database_name&)
{
    std::lock_guard lock(_server_mutex);
    if (get_serverdef())
        refresh_catalogue();
    return false;
}

} // namespace trel
