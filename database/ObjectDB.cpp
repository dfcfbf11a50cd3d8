// The database object's life outside loading and storing its configuration:
// construction, creation of a new database's files, the class setup, the
// statistics, the stored switches, the cache manager, sessions, client
// indices, queues and observers, and destruction.

#include "database/ObjectDB.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "catalogue/db_property.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/types/type_desc_class.h"
#include "store/DBStorageFile.h"
#include "index/FIxSetFactory.h"
#include "store/LockFreeIndex.h"
#include "store/cache_read.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/database_lock.h"
#include "database/ObjectDB_IndexHost.h"
#include "database/ObjectDB_config.h"
#include "store/ObjectInfo.h"
#include "database/local_odb.h"
#include "server/types/DBSession.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

// ---- construction and destruction ----

ObjectDB::ObjectDB() : _cache_mgr(*this) {}

// Leaves _definition null, which is how definition() tells the server's own database from a user
// one. The store gets the default capacity, as there is no definition to take a limit from.
ObjectDB::ObjectDB(const directory& dir)
    : _cache_mgr(*this), _dom_interface(std::make_unique<DOMInterface>()),
      _odbconfig_object_id(_default_odbconfig_object_id), _dir(dir)
{
    open_store(DBStorageFile::default_capacity);
}

// Reads the path from def before anything is built, so def must not be null here; the delegated
// constructor then does the work.
ObjectDB::ObjectDB(const ServerDefinition::DatabaseDefinition* def) : ObjectDB(def, directory(def->path())) {}

ObjectDB::ObjectDB(const ServerDefinition::DatabaseDefinition* def, const directory& dir)
    : _cache_mgr(*this), _dom_interface(std::make_unique<DOMInterface>()),
      _odbconfig_object_id(def->odbconfig_object_id()), _definition(def), _dir(dir)
{
    // The data limit comes from the definition, and the configuration id above does too, so two
    // user databases can differ in both.
    open_store(def->database_limits());
}

// If taking the lock throws, the store is never opened and the files stay untouched. _lock is
// declared before _cache in the class, so on destruction the store closes first and the directory
// is unlocked last.
void ObjectDB::open_store(std::uint64_t data_limit)
{
    // Two servers (or two database objects) writing the same files would
    // destroy them: the directory is locked first.
    _lock = std::make_unique<database_lock>(_dir);
    _cache = std::make_unique<DBCache>(*this, _dir, _model, data_limit);
}

ObjectDB::~ObjectDB()
{
    // The catch-up thread works on the indices and configuration released below, so it has to be
    // finished first.
    stop_catch_up();
    // A database made by the default constructor has no own client and skips this. Otherwise the
    // configuration objects go while the client whose model holds them still lives; resetting the
    // client then gives back its index, so that it is not counted as in use below.
    if (_dom_interface) {
        release_configuration();
        _dom_interface.reset();
    }
    bool in_use = false;
    {
        std::lock_guard l(_clientix_mutex);
        // Only the flag is taken under the lock; the reporting runs after it is released.
        in_use = !_allocated_clientindices.empty();
    }
    if (in_use) {
        std::cerr << "database/ObjectDB:" << __LINE__ << '\n'
                  << "Assert Failed: _allocated_clientindices.empty()" << std::endl;
        if (Log::error.active())
            Log::error(LogEntry("Assert Failed: _allocated_clientindices.empty()"));
    }
}

bool ObjectDB::create(const ServerDefinition::DatabaseDefinition* def)
{
    if (!def || def->exist())
        return false;
    return create(directory(def->path()));
}

bool ObjectDB::create(const directory& dir)
{
    if (dir.exists())
        return false;
    if (Log::info.active())
        Log::info(LogEntry("Creating server database at " + dir.str()));
    // Only the ancestors are made here; the database directory itself is left to
    // DBStorageFile::create.
    if (!dir.parent().exists())
        dir.parent().mkdir(true);
    // Made for the server's user alone, with both files forced; a failure
    // leaves nothing behind.
    DBStorageFile::create(dir);
    return true;
}

void ObjectDB::static_init()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    // The returned serializers are ignored: the lookups are made for their effect on the registry.
    reg.get_srl(ObjectInfo::kmv_class);
    reg.get_srl(ODBConfig::kmv_class);
    reg.get_srl(ObjectTypes::kmv_class);
    reg.get_srl(type_desc_class::kmv_class);
    reg.get_srl(type_desc_set::kmv_class);
    reg.get_srl(ClassDescVersions::kmv_class);
    reg.get_srl(class_member::kmv_class);
    reg.get_srl(type_desc_class::base_class::kmv_class);
    static_init_indices();
    reg.get_srl(ExIndex::kmv_class);
    FIxSetFactory::static_init();
    reg.get_srl(Indices::kmv_class);
}

// ---- figures and switches ----

std::unique_ptr<db_stats> ObjectDB::collect_db_stats() const
{
    auto stats = std::make_unique<db_stats>();
    std::vector<obj_id> ids;
    _cache->all_objids(std::back_inserter(ids));
    std::sort(ids.begin(), ids.end());
    // An id may be delivered more than once, so distinct ids are counted: 5, 3, 5 sorts to 3, 5,
    // 5, unique leaves 3, 5 in front, and the count is 2.
    stats->total_object_count = std::uint64_t(std::unique(ids.begin(), ids.end()) - ids.begin());
    stats->total_object_size_on_disk = _cache->current_tx_pos();
    stats->total_index_size_on_disk = _cache->current_tx_index_pos();
    stats->transaction_number = _cache->snapshot_txid();
    return stats;
}

bool ObjectDB::auto_field_index() const { return _odbconfig->auto_field_index(); }

bool ObjectDB::auto_type_index() const { return _odbconfig->auto_type_index(); }

void ObjectDB::auto_field_index(bool on)
{
    // Held over both the change and the mark, since the own client's state belongs to the
    // catalogue lock. _odbconfig is null until load has run, so these switches need a loaded
    // database.
    std::lock_guard l(_catalogue_mutex);
    _odbconfig->auto_field_index(on);
    _dom_interface->dom()->updated(obj_ref(&ODBConfig::kmv_class, _odbconfig));
}

void ObjectDB::auto_type_index(bool on)
{
    std::lock_guard l(_catalogue_mutex);
    _odbconfig->auto_type_index(on);
    _dom_interface->dom()->updated(obj_ref(&ODBConfig::kmv_class, _odbconfig));
}

// ---- the cache manager ----

ObjectDB::cache_mgr::~cache_mgr() { stop(); }

void ObjectDB::cache_mgr::start()
{
    std::lock_guard l(_mutex);
    _stop = false;
}

// The flag changes under the mutex, so a loop about to wait cannot miss it. The join comes after
// the mutex is released, because the loop must take it again to leave its wait. A second call
// finds no thread and does nothing more.
void ObjectDB::cache_mgr::stop()
{
    {
        std::lock_guard l(_mutex);
        _stop = true;
        _cv.notify_one();
    }
    if (_thread && _thread->joinable())
        _thread->join();
    _thread.reset();
}

void ObjectDB::cache_mgr::manage() { _cv.notify_one(); }

bool ObjectDB::cache_mgr::stopped() const
{
    std::lock_guard l(_mutex);
    return _stop;
}

// The mutex is held except during the waits, so the two steps must not call start, stop or stopped
// on this manager. With the default 10000 ms, the id index step comes about every 40 seconds; an
// early wake counts as a full wait. A stop during a wait is noticed only after the step that
// follows it.
void ObjectDB::cache_mgr::operator()()
{
    std::unique_lock l(_mutex);
    for (;;) {
        for (int i = 0; i < 4; ++i) {
            if (_stop)
                return;
            _cv.wait_for(l, std::chrono::milliseconds(_frequency));
            _db.manage_cache(false);
        }
        _db.manage_oi_index(false);
    }
}

void ObjectDB::start_mgr_threads() { _cache_mgr.start(); }

void ObjectDB::shut_down()
{
    stop_catch_up();
    _cache_mgr.stop();
    std::lock_guard l(_queue_mutex);
    // Set under the mutex open_queue takes, so no queue can appear after the loop below. Closed
    // queues stay in the map, and pointers handed out earlier remain valid until the database is
    // destroyed.
    _queues_closed = true;
    for (auto& [id, queue] : _queues)
        queue->close();
}

// ---- sessions and client indices ----

void ObjectDB::alloc_session(DBSession& session)
{
    {
        std::unique_lock l(_session_mutex);
        _sessions.insert(&session);
    }
    // The store finds the oldest snapshot still read among its sessions.
    if (_cache)
        _cache->insert_session(session);
}

void ObjectDB::free_session(DBSession& session)
{
    // The client index first, under its own lock; the two locks are never
    // held together.
    if (DBClient* client = session.client().ptr_t()) {
        // A record that holds ClientIx::none passes through harmlessly, as that value is never in
        // the allocated set. Storing none afterwards keeps a second call from releasing a number
        // that by then may belong to another client.
        free_clientix(client->clientix());
        client->clientix(ClientIx::none);
    }
    {
        std::unique_lock l(_session_mutex);
        _sessions.erase(&session);
    }
    if (_cache)
        _cache->erase_session(session);
}

bool ObjectDB::has_session(const DBSession& session) const
{
    std::shared_lock l(_session_mutex);
    // The set is keyed by non-const pointers; the cast serves the lookup only and the session is
    // not changed.
    return _sessions.contains(const_cast<DBSession*>(&session));
}

// With 0, 1 and 2 in use, releasing 1 makes the next call return 1 and the one after it 3. When no
// released number is left, every number handed out so far is in use, so the largest plus one is
// new.
ClientIx ObjectDB::alloc_clientix()
{
    std::lock_guard l(_clientix_mutex);
    ClientIx ix;
    if (!_free_clientindices.empty()) {
        ix = *_free_clientindices.begin();
        _free_clientindices.erase(_free_clientindices.begin());
    } else if (!_allocated_clientindices.empty()) {
        ix = *_allocated_clientindices.rbegin();
        ix++;
    }
    _allocated_clientindices.insert(ix);
    return ix;
}

void ObjectDB::free_clientix(ClientIx ix)
{
    std::lock_guard l(_clientix_mutex);
    // Only an index in use is released: one released twice would otherwise
    // be handed to two clients.
    if (_allocated_clientindices.erase(ix))
        _free_clientindices.insert(ix);
}

void ObjectDB::alloc_client(const ref<DBClient>& client)
{
    // The number is overwritten without being released, so the record should not hold an index
    // already.
    if (DBClient* c = client.ptr_t())
        c->clientix(alloc_clientix());
}

std::size_t ObjectDB::clients() const
{
    std::lock_guard l(_clientix_mutex);
    return _allocated_clientindices.size();
}

// ---- queues and observers ----

Queue* ObjectDB::open_queue(const queue_id& id)
{
    std::lock_guard l(_queue_mutex);
    if (_queues_closed)
        return nullptr;
    // The lookup inserts an empty slot for an unknown id, which is filled just below; later calls
    // with the same id get the same queue.
    std::unique_ptr<Queue>& queue = _queues[id];
    if (!queue)
        queue = std::make_unique<Queue>(id);
    return queue.get();
}

namespace {

void attach_observer(const std::vector<object_tx_details*>& entries, ObjectObserver* observer)
{
    // Each entry gets a node of its own, all pointing to the one observer.
    for (object_tx_details* d : entries)
        d->observers.push(new object_tx_details::observer_node(observer));
}

} // namespace

void ObjectDB::add_observer(DBSession& session, const obj_id& id, ObjectObserver* observer)
{
    _cache->add_observer(session, observer);
    // Lives to the end of the function, so it spans both the lookup of the entries and the
    // attaching.
    cache_read read(*_cache, session);
    attach_observer(_cache->read_oi(session, {id}), observer);
}

void ObjectDB::add_observer_all(DBSession& session, const obj_id& id, ObjectObserver* observer)
{
    _cache->add_observer(session, observer);
    cache_read read(*_cache, session);
    // Starts with the object itself, so it is observed along with what it reaches.
    std::vector<obj_id> ids{id};
    _cache->collect_referenced_obj_ids(session, ids);
    attach_observer(_cache->read_oi(session, ids), observer);
}

} // namespace trel
