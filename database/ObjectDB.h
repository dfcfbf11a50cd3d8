#pragma once
// One open database inside the server: its directory and object store, the
// configuration it keeps about itself as objects of its own (class
// descriptions and serializers, the type index catalogue, object names; see
// ObjectDB_config.h), read and written through an in-process client, the
// upkeep of its type and field indices, and the sessions, client indices,
// queues and observers of the clients that use it.
//
// Order of use: static_init once per process; create for a new database;
// a constructor; load; start_mgr_threads; the operations of the open
// database; shut_down; tidy; the destructor.
//
// Locks. The catalogue lock (catalogue_mutex()) is the one lock of the
// database's own client and of what that client stores: every use of the
// client (reads, marks, commits), the class catalogue and serializer
// registry, the type index catalogue and the name index take it. It is
// taken before any type index lock, and a commit through the client is made
// with no type index lock held. Index upkeep after a commit or delete never
// takes it: the object store hands transactions to upkeep in number order,
// and a commit through the client waits for the upkeep of every earlier
// transaction. Upkeep reads the type index catalogue under a lock of its own
// (indices_lock), which the catalogue lock's holder takes to change it.
// Sessions, client indices and queues have a small lock each, never held
// together with another.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "catalogue/Queue.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "client/types/ClientIx.h"
#include "client/types/DBClient.h"
#include "platform/directory.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/ref.h"
#include "store/IndexUpdater.h"
#include "store/TransactionId.h"
#include "store/ServerObjectModel.h"
#include "server/types/SessionDatabase.h"
#include "srl/srl_id.h"

namespace trel {

class DBCache;
class DBItemBase;
class database_lock;
class DBSession;
class FieldIndex;
class IndexHost;
class ObjectObserver;
class TypeIndex;
class db_stats;
class indices;
class local_odb;
class srl_bin_node_class;
class type_desc_class;
class type_desc_set;
struct object_tx_details;

class ObjectDB : public SessionDatabase, public IndexUpdater {
public:
    // The configuration objects (ObjectDB_config.h) and the own client
    // (ObjectDB_DOMInterface.h).
    class ODBConfig;
    class ObjectTypes;
    class Indices;
    class ExIndex;
    class DOMInterface;

    // The configuration object id of the server's own database, "88888888".
    static const obj_id _default_odbconfig_object_id;

    // The cache manager. Nothing ever runs its loop on a thread of its own:
    // start and stop only switch it, and its two steps do nothing.
    class cache_mgr {
    public:
        static constexpr std::int64_t _default_cache_frequency = 10000; // milliseconds
        explicit cache_mgr(ObjectDB& db) : _db(db) {}
        ~cache_mgr();
        cache_mgr(const cache_mgr&) = delete;
        cache_mgr& operator=(const cache_mgr&) = delete;
        void start();
        void stop();
        // Wakes the loop.
        void manage();
        // The loop: four waits of the frequency, each followed by the cache
        // step, then the id index step, until stopped.
        void operator()();
        bool stopped() const;

    private:
        ObjectDB& _db;
        bool _stop = false;
        std::int64_t _frequency = _default_cache_frequency;
        std::condition_variable _cv;
        mutable std::mutex _mutex;
        std::unique_ptr<std::thread> _thread;
    };

    // A database object with neither files nor configuration: what the
    // object store's and the sessions' own tests stand up behind a store
    // they open themselves (its upkeep calls do nothing).
    ObjectDB();
    // The server's own database, in dir. Locks the directory
    // (exception_database_locked when another holds it, database_lock.h)
    // and opens the object store.
    explicit ObjectDB(const directory& dir);
    // A user database; def is never null and outlives the object. Locks and
    // opens the definition's directory, or dir when given (a definition may
    // name its directory relative to the server's).
    explicit ObjectDB(const ServerDefinition::DatabaseDefinition* def);
    ObjectDB(const ServerDefinition::DatabaseDefinition* def, const directory& dir);
    ObjectDB(const ObjectDB&) = delete;
    ObjectDB& operator=(const ObjectDB&) = delete;
    // Releases the configuration objects and the own client (whose session
    // gives back its client index), then reports client indices still in
    // use ("Assert Failed: _allocated_clientindices.empty()" on the standard
    // error stream and in the error log).
    virtual ~ObjectDB();

    // Makes the directory (and missing ancestors) and the empty files of a
    // database that does not exist yet. False, with nothing done, for a null
    // definition or when something exists at its path.
    static bool create(const ServerDefinition::DatabaseDefinition* def);
    // The same in the directory: false when something exists there.
    static bool create(const directory& dir);
    // Makes sure the process's serializer registry holds the serializers of
    // the classes every database stores for itself. Once, before any load.
    static void static_init();

    // Connects the own client, reads the configuration (creating it in a
    // new database, "ObjectDB|ODBConfig not found, creating new"), opens
    // the type indices and rebuilds broken ones, reading through the session
    // when it is registered with the database and through the own one
    // otherwise. Index files are read, and indices that lag behind the
    // store (after an unclean stop) caught up: before load returns
    // (in_load), or by a thread of the database (aside) which reads each
    // type index's files, smallest first, and brings it up, while the
    // indices it has not done yet keep their readers waiting and all
    // others answer (and upkeep of a commit reads the files of the indices
    // it reaches first). True, or throws.
    enum class catch_up { in_load, aside };
    bool load(DBSession& session, catch_up how = catch_up::in_load);
    // Ends a catch-up running aside between two slices and waits for its
    // thread. What it did stays; the catalogue is then stored as not caught
    // up, so the next start catches up again from the same transaction.
    void stop_catch_up();
    // Waits for a catch-up running aside to end by itself.
    void wait_catch_up();
    // No catch-up pending, running or cut off.
    bool caught_up() const { return _caught_up.load(); }
    void start_mgr_threads();
    // Stops a catch-up, the cache manager and closes every queue; from then
    // on open_queue gives null. Nothing is written.
    void shut_down();
    // Writes the changed type index files as at the snapshot mark and stores
    // the type index catalogue marked with that mark plus 1. Called once no
    // client session uses the database any more.
    void tidy();

    // Statistics: object count, file sizes and the snapshot mark of the
    // store; the other figures 0.
    std::unique_ptr<db_stats> collect_db_stats() const;
    // The stored switches for automatic field and type indices. Setting one
    // marks the configuration changed in the own client; the caller commits.
    bool auto_field_index() const;
    bool auto_type_index() const;
    void auto_field_index(bool on);
    void auto_type_index(bool on);
    // Steps of the cache manager and of index rebuilding; they do nothing.
    void manage_cache(bool) {}
    void manage_oi_index(bool) {}

    // ---- index upkeep (ObjectDB_indices.cpp) ----
    // Called by the object store once a transaction is durable, in number
    // order: every entry whose newest version is not deleted goes into the
    // type index of its class (and its ancestors' and field indices). Does
    // nothing on the server's own database; the database's own commits the
    // store leaves out (passes_over_this_thread). A failure is the indices' (marked for a rebuild), never the
    // transaction's.
    void update_indices(unsigned long txid, const std::vector<object_tx_details*>& entries) override;
    // Every entry whose newest version is deleted leaves its type index.
    void indices_erase(unsigned long txid, const std::vector<object_tx_details*>& entries) override;
    // True on a thread inside an own_commit_scope of this database.
    bool passes_over_this_thread() const override;
    // Readers of the indices (queries, listings, field-index requests) hold
    // one for as long as they read: it waits while all indices are rebuilt,
    // so nobody sees an index half made. A thread takes it once per
    // database however deeply its queries nest, and passes while it
    // rebuilds all indices itself.
    class index_readers {
    public:
        explicit index_readers(const ObjectDB& db);
        ~index_readers();
        index_readers(const index_readers&) = delete;
        index_readers& operator=(const index_readers&) = delete;

    private:
        const ObjectDB* _held = nullptr;
    };

    // Re-indexes the objects of the ids in slices of 1000, reading them at
    // the session's snapshot.
    void rebuild_indices(DBSession& session, std::vector<obj_id> ids);
    // After an unclean stop: type indices that are not good (a file
    // missing, stale or damaged) are rebuilt from the store
    // (rebuild_type_indices), and the objects that transactions after the
    // catalogue's saved state changed are indexed again (or taken out) in
    // the others, class by class in slices of 1000, checking the session's
    // interrupt before each slice; indices whose upkeep fails on the way
    // are rebuilt at the end. The type indices in `held` wait for readers;
    // each is released as soon as nothing left to do goes through it.
    void rebuild_indices_from_last_stored(DBSession& session, const std::vector<TypeIndex*>& held = {});
    // Builds every type and field index anew (rebuild_type_indices) while
    // readers wait (index_readers), then stores the index state. With
    // `interruptible`, the session's interrupt (while waiting for readers
    // to finish, or during the build aside) ends it with
    // exception_operation_cancelled and the old indices kept; once the new
    // ones are in place it runs to the end.
    void rebuild_all_indices(DBSession& session, bool interruptible = false);
    // Builds the type indices (and their field indices) anew from the
    // stored objects at one snapshot, aside, while upkeep goes on in the old
    // ones; then puts the new ones in place and indexes again what was
    // committed meanwhile. Other indices are not touched. With
    // `interruptible` the session's interrupt ends it before the new ones
    // are in place, with nothing changed and the new files gone.
    void rebuild_type_indices(DBSession& session, const std::vector<TypeIndex*>& which, bool interruptible);
    // Rebuilds the type indices that report themselves not good, their
    // readers waiting meanwhile (the others answer).
    void rebuild_broken_indices(DBSession& session);
    // Rebuilds one type index (and its field indices) that needs it for a
    // reader: its restart's catch-up failed (a full disk), or upkeep of one
    // of its field indices did. One repair at a time; a reader that finds
    // the index repaired meanwhile returns at once. Raises the failure in
    // words (the index then waits for the next reader), or the session's
    // interrupt. The caller holds no lock of the database.
    void repair_index(DBSession& session, TypeIndex& index);
    // Stores the type index catalogue with every index file written back:
    // as at the snapshot mark when caught up and no rebuild is half done,
    // else as lagging from the transaction it was stored at before (so the
    // next start after a crash catches up from there, with files it
    // trusts). A failure is logged; the state stored before stays.
    void store_index_state();

    // ---- class definitions and serializer intake (ObjectDB_classes.cpp) ----
    // Files the description set of one version of a class, creates the
    // class's type index when it has none, links every defined type index
    // with those of its direct bases (bases named in the set get type
    // indices and are linked too), and commits. The type indices that a
    // changed link makes gain or lose objects are then rebuilt from the
    // store (read in the session) before it returns. A set that does not
    // describe the class is refused before anything changes. Without a
    // session, one of the database's own.
    TypeIndex* define_class(DBSession& session, const srl_id& srl, const cls_id& cls, const type_desc_set& set);
    TypeIndex* define_class(const srl_id& srl, const cls_id& cls, const type_desc_set& set);
    // True when the catalogue holds that version of the class, current,
    // with every description of set as it is (under the catalogue mutex).
    bool recorded_as(const srl_id& srl, const cls_id& cls, const type_desc_set& set) const;
    // The serializers an update request brought: each tree is checked (a
    // malformed one, or one claiming the id of another class's serializer,
    // refuses the whole intake before anything is registered); new ones are
    // registered, each class without a type index gets one, and the class
    // catalogue is committed with the type index catalogue.
    // Returns the serializers the registry took over; the others stay the
    // caller's.
    std::set<const srl_bin_node_class*> recv_srl(DBSession& session,
                                                 std::vector<srl_bin_node_class*>::const_iterator first,
                                                 std::vector<srl_bin_node_class*>::const_iterator last);

    // ---- index listing (ObjectDB_listing.cpp) ----
    // The descriptions of the type indices whose class id, or one of whose
    // field names or field types, matches the pattern as a whole; each
    // carries its matching field indices only, and the base and subclass
    // links join the listed descriptions (the list owns exactly what it
    // lists). Owned by the caller. Patterns are bounded in size and nesting:
    // exception_invalid_regex for one that is too large or does not compile.
    std::unique_ptr<indices> index_data(const std::string& filter) const;
    // fn on each type index, field index, or either, whose name matches.
    // fn must not create or remove indices: collect, then act.
    void apply_to_type_index(const std::string& pattern, const std::function<void(TypeIndex*)>& fn);
    void apply_to_field_index(const std::string& pattern, const std::function<void(FieldIndex*)>& fn);
    void apply_to_db_index(const std::string& pattern, const std::function<void(DBItemBase*)>& fn);
    // "Type index <class>: <n> objects" and a line per field index.
    static std::string ti2str(const std::pair<const cls_id, TypeIndex*>& entry);

    // ---- names (ObjectDB_names.cpp) ----
    // The id stored under the name; exception_named_object_does_not_exist
    // when there is none.
    obj_id get_objid(const object_name& name) const;
    // Every name with the id it names.
    std::map<object_name, obj_id> names() const;
    // Maps names (an existing name is re-pointed, none is removed; an id
    // need not be stored) and commits the name index.
    void set_objid(const object_name& name, const obj_id& id);
    void name_mapping(const std::map<object_name, obj_id>& names);

    // ---- sessions and clients ----
    // A session is registered from its connection to the database until it
    // disconnects, with the database and with its object store; registering
    // it twice keeps it once.
    void alloc_session(DBSession& session) override;
    // Releases the index of the session's client record, when the session
    // has one (the record then holds ClientIx::none), and unregisters it.
    void free_session(DBSession& session) override;
    bool has_session(const DBSession& session) const;
    // Client indices: the numbers from 0 up, a released one handed out again
    // before any new number, the smallest first.
    ClientIx alloc_clientix();
    // Releases an index. One that is not in use (released twice, never handed
    // out, or ClientIx::none) is ignored, so it is never handed out twice.
    void free_clientix(ClientIx ix);
    // Gives the client record a fresh index; nothing for a reference that
    // resolves to no record.
    void alloc_client(const ref<DBClient>& client);
    // The number of indices in use.
    std::size_t clients() const;

    // ---- queues and observers ----
    // The queue of the id, made on first use and kept by the database; null
    // after shut_down.
    Queue* open_queue(const queue_id& id);
    // Registers the observer with the store and attaches it to the object
    // (and, for add_observer_all, to every stored object it reaches).
    void add_observer(DBSession& session, const obj_id& id, ObjectObserver* observer);
    void add_observer_all(DBSession& session, const obj_id& id, ObjectObserver* observer);

    // ---- what the requests and the server use ----
    DBCache& cache() { return *_cache; }
    const DBCache& cache() const { return *_cache; }
    // The definition the database was opened from; null for the server's own.
    const ServerDefinition::DatabaseDefinition* definition() const { return _definition; }
    // The database's directory, where its index files lie too.
    const directory& dir() const { return _dir; }
    bool is_server_db() const { return _is_server_db.load(); }
    // Set by the server once the catalogue no longer names the database:
    // its sessions' requests are refused from then on, and nothing of it is
    // served again.
    bool dropped() const { return _dropped.load(); }
    void dropped(bool on) { _dropped.store(on); }
    // Set by the server on its own database before load.
    void is_server_db(bool on) { _is_server_db.store(on); }
    DOMInterface& dom_interface() { return *_dom_interface; }
    ObjectTypes* object_types() { return _object_types; }
    Indices* type_indices() { return _indices; }
    ExIndex* ex_index() { return _ex_index; }
    std::mutex& catalogue_mutex() const { return _catalogue_mutex; }
    std::shared_mutex& indices_lock() const { return _indices_lock; }
    obj_id odbconfig_object_id() const { return _odbconfig_object_id; }
    // The type index of the class, or null; under the indices lock.
    // Virtual so that tests can stand in for the catalogue.
    virtual TypeIndex* type_index(const cls_id& cls) const;
    // What the type and field indices use of the database; null before load.
    IndexHost* index_host() const;

    // The database's own commits (of its configuration objects) are not
    // indexed: while a scope lives, commits of its thread on this database
    // are passed over by index upkeep (the store asks on the committing
    // thread; the upkeep may run on another).
    bool own_session(const DBSession& session) const;
    class own_commit_scope {
    public:
        explicit own_commit_scope(const ObjectDB& db);
        ~own_commit_scope();
        own_commit_scope(const own_commit_scope&) = delete;
        own_commit_scope& operator=(const own_commit_scope&) = delete;

    private:
        const ObjectDB* _previous;
    };

private:
    friend class ObjectDB_access;

    class IndexHostImpl;

    void open_store(std::uint64_t data_limit);
    // Deletes the configuration objects while the own client still lives.
    void release_configuration();
    // The serializers of the index classes (ObjectDB_indices.cpp).
    static void static_init_indices();
    // Creates the type index of the class and enters it into the catalogue;
    // the catalogue lock is held.
    TypeIndex* create_type_index(const cls_id& cls);
    // The index part of a class definition; the catalogue lock is held.
    TypeIndex* define_class(const type_desc_class* desc);
    // The direct bases of the classes definitions tell: a defined class's
    // as its current description names them; a base only named as the
    // descriptions of it in the sets of its subclasses do. The catalogue
    // lock is held.
    std::map<cls_id, std::set<cls_id>> class_bases() const;
    // Gives every base of a class with a type index a type index of its
    // own, and links each type index whose bases definitions tell with
    // those of its direct bases. Answers the type indices that gain or lose
    // objects by the change, marked not trusted (stored so) until they are
    // rebuilt; the caller commits. The catalogue lock is held.
    std::vector<TypeIndex*> link_class_graph();
    // Writes every index file back and stores the type index catalogue as
    // holding every transaction before `at`; a failure is logged and the
    // state stored before stays. The catalogue lock is held.
    void store_catalogue(TransactionId at);
    // The transaction the index state is stored as at now: the one after
    // the snapshot mark once caught up and with no rebuild half done, else
    // the one it was stored at before. The catalogue lock is held.
    TransactionId index_state_at() const;
    // The catalogue listing of load's log.
    std::string catalogue_listing() const;
    // Indexes (or takes out) the objects of the ids, read at the session's
    // snapshot in slices of 1000.
    void reindex(DBSession& session, const std::vector<obj_id>& ids);
    // One slice of reindex, read at the store's snapshot then.
    void reindex_slice(DBSession& session, const std::vector<obj_id>& slice);
    // A type index holds the objects of its subclasses' indices: one that
    // lacks some (its class was linked after they were stored, by an older
    // server) is not trusted, so that load rebuilds it. Load only.
    void distrust_incomplete_bases();
    // The catch-up of load on a thread of its own (see load): the indices
    // wait for readers until they are done.
    void start_catch_up(std::vector<TypeIndex*> held);
    void catch_up_aside(std::vector<TypeIndex*> held);
    // The first step of a catch-up aside: reads the files of the held
    // indices, smallest first, then, when there is nothing to catch up,
    // distrusts a base lacking objects of a subclass and releases (and takes
    // out of held) the indices that are trusted.
    void read_index_files(DBSession& session, std::vector<TypeIndex*>& held);
    // The type indices whose readers wait for a catch-up or a repair.
    class held_readers;
    // The work of rebuild_indices_from_last_stored, the indices held in waiting.
    void catch_up_held(DBSession& session, held_readers& waiting);
    // The ids less those of the database's own objects, which are never
    // indexed.
    std::vector<obj_id> without_own_objects(std::vector<obj_id> ids) const;
    // The serializer of the id in the database's registry, or null.
    srl_bin_node_class* find_serializer(const srl_id& id) const;
    // own_quiet: a record whose serializer only the process knows (one of
    // the database's own catalogue and index records, which a rebuild can
    // meet when the own client has not loaded it) is passed over quietly.
    void upkeep(const std::vector<object_tx_details*>& entries, bool erased, bool own_quiet = false);

    cache_mgr _cache_mgr;
    std::unique_ptr<DOMInterface> _dom_interface;
    // Borrowed from the own client's model (released with it).
    ODBConfig* _odbconfig = nullptr;
    ObjectTypes* _object_types = nullptr;
    Indices* _indices = nullptr;
    ExIndex* _ex_index = nullptr;
    mutable std::mutex _catalogue_mutex;
    mutable std::shared_mutex _indices_lock;
    // index_readers hold it shared, rebuild_all_indices exclusively.
    mutable std::shared_timed_mutex _readers_gate;
    obj_id _odbconfig_object_id;
    std::atomic<bool> _loading{false};
    // What the type and field indices use of the database; made by load.
    std::unique_ptr<IndexHostImpl> _index_host;
    ServerObjectModel _model;
    std::mutex _queue_mutex;
    std::map<queue_id, std::unique_ptr<Queue>> _queues;
    bool _queues_closed = false;
    std::atomic<bool> _is_server_db{false};
    std::atomic<bool> _dropped{false};
    mutable std::shared_mutex _session_mutex;
    std::unordered_set<DBSession*> _sessions;
    mutable std::mutex _clientix_mutex;
    std::set<ClientIx> _allocated_clientindices;
    std::set<ClientIx> _free_clientindices;
    const ServerDefinition::DatabaseDefinition* _definition = nullptr;
    directory _dir;
    // A catch-up aside: its thread, its own session (whose stop is
    // _catch_up_stop), and whether the indices hold every transaction.
    std::thread _catch_up_thread;
    std::mutex _catch_up_join;
    std::atomic<bool> _catch_up_stop{false};
    std::atomic<bool> _catch_up_running{false};
    std::atomic<bool> _caught_up{true};
    // The transaction the catalogue was stored with when the database
    // opened: what the open's catch-up indexes from, whatever commits store
    // in the catalogue meanwhile. Set by load before the catch-up starts.
    std::uint64_t _stored_at_open = 0;
    // Rebuilds of type indices running (rebuild_type_indices).
    std::atomic<int> _rebuilds{0};
    // Held by the repair of an index for a reader (repair_index).
    std::timed_mutex _repair_mutex;
    std::unique_ptr<DBSession> _catch_up_session;
    // Held from before the store opens until after it is closed.
    std::unique_ptr<database_lock> _lock;
    std::unique_ptr<DBCache> _cache;
};

} // namespace trel
