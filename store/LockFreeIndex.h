#pragma once
// DBCache: the in-memory heart of one database's object store. It owns the
// data and transaction-index files (DBStorageFile), keeps an entry with a
// lock-free list of versions for every object id it has met, numbers write
// transactions and reserves their file space in number order, commits and
// deletes, and serves snapshot reads.
//
// Writes: writer_entry (after the request's library header is checked),
// then commit or erase, then writer_exit, which always runs. A commit of up
// to buffered_commit_limit() bytes reads its records into memory and checks
// each object's version against the newest stored one before it takes its
// number and its space in both files, so a stale commit writes nothing; it
// then writes the records into the reserved data space. A larger commit
// takes its number and reservation in writer_entry and copies its records
// straight from the request stream into the data file. Either way the
// versions are checked (again) while the new versions are installed; then
// the transaction record is written with the digest of its data (and, for
// a small commit, a copy of it), and the commit waits until the index file
// is forced over it, together with the data file when the record holds no
// copy (the two forces run at the same time; one force serves every commit
// written before it began); only then is it committed. The data file is
// also forced now and then behind copied data, which moves the durable
// mark that records carry (tx_record.h). Any failure after the reservation
// takes the versions off again and writes a void record over the reserved
// index space; nothing after the record is durable makes the transaction
// fail. A delete takes its number and (n + 2) * 48 bytes of index space in
// erase, once its ids are known.
//
// Reads: reader_entry takes the snapshot mark, the highest number up to which
// every transaction is finished; a reader sees, per object, the newest version
// whose number is at most its snapshot, so never a version whose transaction
// has not written its record or may still be taken off.
//
// Memory: an object's stored location is held once, by the files' entry
// until the object is first looked up and by its version from then on.
// Version lists are trimmed below the oldest snapshot in use
// (resize_vectors), and versions taken off a list are freed only once every
// session that was inside the store when they were taken off has left it.
// The files keep every version and every void record: nothing on disk is
// reclaimed.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <istream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/directory.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/object_model.h"
#include "rfx/containers/open_table.h"
#include "server/types/DBSession.h"
#include "store/DBStorageFile.h"
#include "store/IndexUpdater.h"
#include "store/ObjectObserver.h"
#include "store/object_tx_details.h"
#include "store/tx_sequencer.h"

namespace trel {

class DBCache {
public:
    static constexpr std::uint64_t idle_txid = DBSession::idle_txid;

    // Opens the database's files in dir and loads the transaction index.
    // data_limit is the greatest size of the data file (the database
    // definition's first limit); the data file is mapped that large.
    DBCache(IndexUpdater& indices, const directory& dir, object_model& model,
            std::uint64_t data_limit = DBStorageFile::default_capacity);
    ~DBCache();
    DBCache(const DBCache&) = delete;
    DBCache& operator=(const DBCache&) = delete;

    // Sessions connected to the database; only these may read or write.
    void insert_session(DBSession& session);
    void erase_session(DBSession& session);

    // Writer side. With read_header, the library header in front of the
    // records is read and checked before a number is taken: a stream without
    // one throws exception_unexpected_object_in_stream, negative or
    // inconsistent values the same, a size beyond the limit
    // exception_database_limits_exceeded (announced records are then dropped
    // from the stream). Without read_header (a delete) only the snapshot is taken.
    void writer_entry(DBSession& session, std::istream& in, bool read_header);
    // Stores the records that follow on in, one per id in the order of ids.
    void commit(DBSession& session, const std::vector<obj_id>& ids, std::istream& in);
    // Deletes the ids in one transaction.
    void erase(DBSession& session, const std::vector<obj_id>& ids);
    // Ends the write: a transaction that did not finish is made void.
    void writer_exit(DBSession& session);

    // Reader side.
    void reader_entry(DBSession& session);
    void reader_exit(DBSession& session);
    // The entries of ids in ascending id order, one per requested id. A
    // reading session asking for an id that is stored nowhere gets
    // exception_unknown_objects and leaves no entry behind; a writing one
    // gets a new entry without versions.
    std::vector<object_tx_details*> read_oi(DBSession& session, const std::vector<obj_id>& ids);
    // The same, leaving out ids the reader does not know (listed a moment
    // before, by a writer whose commit then failed): a rebuild's read of
    // every stored object.
    std::vector<object_tx_details*> read_stored(DBSession& session, const std::vector<obj_id>& ids);
    // Copies the record each id has at the session's snapshot to out,
    // in ascending id order. Takes the entries of the session's last
    // widening when they are those of ids (no second lookup).
    void send_objects(DBSession& session, const std::vector<obj_id>& ids, std::ostream& out);
    // Those of ids (a selection's batch) that the session's snapshot reads
    // as objects, in their order and each once: neither erased nor unknown.
    // Their entries are kept, ascending, for the session's next send_objects
    // or widening of the same ids.
    std::vector<obj_id> readable(DBSession& session, const std::vector<obj_id>& ids);
    // Replaces ids by the sorted set of ids reachable from them at the
    // snapshot. When they reach nothing, keeps their entries for the
    // session's next send_objects. A reference to an object the reader
    // cannot read (erased, or never stored here, as after a restore of a
    // reference that dangled) is left out, as the reference stays as it is.
    void collect_referenced_obj_ids(DBSession& session, std::vector<obj_id>& ids);
    // Every id the files' entries name, then the id of every entry with a
    // version: each stored object once, or twice when it was first looked
    // up meanwhile. Objects of a commit that failed are not among them.
    void all_objids(std::back_insert_iterator<std::vector<obj_id>> out) const;
    // Where the newest version of id the store holds is, with the number of
    // the transaction that wrote it; none when the store holds no version.
    std::optional<DBStorageFile::inmem_entry> newest_stored(const obj_id& id) const;
    // The ids, ascending and each once, whose version at the session's
    // snapshot (a deletion included) was written by a transaction after
    // txid: from the index as loaded, and from the transactions committed
    // since. The indices of a database saved at txid are brought up to date
    // with them. A session that is not reading reads for the call.
    std::vector<obj_id> ids_changed_after(DBSession& session, std::uint64_t txid);
    std::uint64_t find_lowest_writer_txid_in_sessions() const;
    std::uint64_t find_lowest_reader_txid_in_sessions() const;

    // Observers.
    void add_observer(DBSession& session, ObjectObserver* observer);
    void remove_observer(DBSession& session, ObjectObserver* observer);
    void notify_observers(const std::vector<object_tx_details*>& entries);

    // State.
    std::uint64_t snapshot_txid() const { return _snapshot_txid.load(); }
    // Returns once every transaction up to txid (a number handed out) is finished.
    void wait_snapshot(std::uint64_t txid);
    std::uint64_t last_txid() const { return _last_txid.load(); }
    std::uint64_t current_tx_pos() const { return _current_tx_pos.load(); }
    std::uint64_t current_tx_index_pos() const { return _current_tx_index_pos.load(); }
    const char* data() const { return _storage.data(); }
    DBStorageFile& storage() { return _storage; }
    std::uint64_t data_limit() const { return _data_limit.load(); }
    // Set a new limit; never above the data file's map.
    void data_limit(std::uint64_t limit);
    // Every commit is read whole before it takes a number, so that a slow
    // sender holds up no other writer: commits of at most this many record
    // bytes into memory (default 4 MiB), larger ones into a file of their
    // own (commit_spool.h).
    static constexpr std::uint64_t default_buffered_commit_limit = std::uint64_t(4) << 20;
    void buffered_commit_limit(std::uint64_t bytes) { _buffered_commit_limit = bytes; }
    std::uint64_t buffered_commit_limit() const { return _buffered_commit_limit.load(); }
    // With true, commits above the limit take their number at entry and
    // stream their records into their space as they arrive (a writer that
    // stalls then holds up those behind it until it is made void): how the
    // handling of transactions in flight is exercised.
    void stream_large_commits(bool on) { _stream_large_commits = on; }
    // Cuts every version list behind the newest version whose transaction
    // is at most limit: what a snapshot at limit or later reads stays. The
    // cut versions are freed once no session inside the store can reach them.
    void resize_vectors(std::uint64_t limit);
    // How long a transaction may hold up the ones behind it before it is made void.
    void stall_timeout(std::chrono::milliseconds d) { _sequencer.stall_timeout(d); }
    // Figures: entries, versions held (linked or waiting to be freed),
    // forces of both files together, transactions made void because they stalled.
    std::size_t object_count() const;
    std::uint64_t versions_held() const { return _versions_held.load(); }
    std::uint64_t forces() const { return _forces.load(); }
    std::uint64_t stalled_voids() const { return _sequencer.voided(); }

private:
    using version_node = object_tx_details::version_node;
    struct retired_nodes;

    void check_registered(DBSession& session) const;
    void enter(DBSession& session);
    void take_number(DBSession& session, std::uint64_t data_bytes, std::uint64_t count);
    // With unknown set, ids unknown to the reader are put there and have no
    // entry in the answer, instead of raising exception_unknown_objects.
    std::vector<object_tx_details*> read_oi(DBSession& session, const std::vector<obj_id>& ids, bool create_missing,
                                            std::vector<obj_id>* unknown_out = nullptr);
    void commit_buffered(DBSession& session, const std::vector<obj_id>& ids, std::istream& in);
    void commit_streamed(DBSession& session, const std::vector<obj_id>& ids, std::istream& in);
    void commit_spooled(DBSession& session, const std::vector<obj_id>& ids, std::istream& in);
    // Refuses (exception_concurrent_update, naming the object and why) a
    // record of version `version` that may not follow head, the newest
    // version of e, for a writer whose snapshot is read.
    static void refuse_stale(const object_tx_details& e, const version_node* head, std::uint64_t read,
                             const obj_version& version);
    // Installs the received records as the transaction's versions, writes
    // its record and makes it durable; the claim is made.
    void install_and_record(DBSession& session, std::uint64_t txid, std::uint64_t read,
                            const std::vector<object_tx_details*>& entries,
                            std::vector<DBStorageFile::stored_record>& records);
    void fail_tx(DBSession& session, std::uint64_t txid, const std::vector<object_tx_details*>& entries,
                 std::size_t installed, bool claimed);
    void unroll_tx(std::uint64_t txid, std::size_t installed, const std::vector<object_tx_details*>& entries);
    void write_void(const tx_sequencer::reservation& r);
    // Index items a transaction reserved: its objects and its data's copy.
    static std::uint64_t reserved_items(const DBSession& session);
    // Forces the index file, and the data file when a record without a copy
    // of its data waits or copied data has waited long enough.
    void force();
    // Makes the written transaction durable, runs its index upkeep and
    // observers in turn and finishes it; a failed force makes it void and
    // is thrown.
    void make_durable(DBSession& session, std::uint64_t txid, const std::vector<object_tx_details*>& entries,
                      std::size_t installed, bool erased);
    // Trims what the finished transaction's objects no longer need.
    void after_durable(DBSession& session, const std::vector<object_tx_details*>& entries);
    void empty_input(std::uint64_t remaining, std::istream& in);

    object_tx_details* find_entry(const obj_id& id) const;
    // The version of id as the files hold it, read from its entry there;
    // null when there is none.
    std::unique_ptr<version_node> load_stored(const obj_id& id) const;
    std::uint64_t oldest_snapshot() const;
    void trim(object_tx_details& e, std::uint64_t limit);
    void retire(version_node* chain);
    void reclaim();

    std::atomic<std::uint64_t> _last_txid{0};
    std::atomic<std::uint64_t> _snapshot_txid{0};
    // Held while a transaction takes its number and its space.
    std::mutex _numbering;
    std::atomic<std::uint64_t> _current_tx_pos{0};
    std::atomic<std::uint64_t> _current_tx_index_pos{0};
    mutable std::shared_mutex _sessions_lock;
    std::unordered_set<DBSession*> _sessions;
    // Every object's entry, made once and kept while the cache lives, so the
    // pointers handed out stay valid; in the order they were made.
    std::deque<object_tx_details> _entries;
    // The entries by id. An open table with the grouped hash keeps the
    // entries of neighbouring ids side by side: a batch of ids in order (a
    // select's) reads a few cache lines instead of missing on a node each.
    open_table<obj_id, object_tx_details*, grouped_id_hash> _objects{obj_id(~std::uint64_t(0))};
    mutable std::shared_mutex _objects_lock;
    object_model& _model;
    DBStorageFile _storage;
    std::atomic<retired_nodes*> _retired_versions{nullptr};
    lockfree_list<ObjectObserver*> _observers;
    std::atomic<std::uint64_t> _observer_count{0};
    std::vector<lockfree_list<ObjectObserver*>::node*> _removed_observers;
    std::mutex _observer_removal;
    IndexUpdater& _indices;

    std::atomic<std::uint64_t> _data_limit;
    std::atomic<std::uint64_t> _buffered_commit_limit{default_buffered_commit_limit};
    std::atomic<bool> _stream_large_commits{false};
    tx_sequencer _sequencer;
    std::atomic<std::uint64_t> _forces{0};
    // Every transaction up to it has its record and its data on the device:
    // the durable mark new records carry.
    std::atomic<std::uint64_t> _data_mark{0};
    std::atomic<std::uint64_t> _uncopied_writes{0};
    std::atomic<std::uint64_t> _copied_bytes{0};
    // The forcer's own (tx_sequencer lets one force at a time).
    static constexpr std::uint64_t data_force_bytes = std::uint64_t(4) << 20;
    static constexpr std::uint64_t data_force_every = 64;
    std::uint64_t _uncopied_forced = 0;
    std::uint64_t _copied_forced = 0;
    std::uint64_t _index_only_forces = 0;
    std::atomic<std::uint64_t> _epoch{1};
    std::atomic<std::uint64_t> _versions_held{0};
    std::mutex _sweep;
    // One thread trims a version list at a time. The entries share these
    // flags by id (a flag of their own cost each entry a word): a trim that
    // finds its flag set skips, as it would for its own list.
    struct alignas(64) trim_flag {
        std::atomic<bool> set{false};
    };
    static constexpr std::size_t trim_flags = 64;
    std::array<trim_flag, trim_flags> _trimming;
};

} // namespace trel
