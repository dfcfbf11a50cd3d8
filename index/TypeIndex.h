#pragma once
// The type index of one stored class: the ids of all stored objects of the
// class and of its subclasses, in memory as a hash set and on disk in a
// ".tix" file, and the field indices defined on the class's fields. It is a
// stored object of its database (class id, file id, parents, serializer
// ids, field indices, file transaction); the ids live only in memory and in
// the file.
//
// The ".tix" file, little-endian unsigned 64-bit words:
//     0   the mark of this form, the bytes "trel.tix"
//     8   the transaction the file was written at
//     16  N, the number of ids
//     24  the binding: a digest of the database's identity, the file id
//         and the class id (IndexFileChecks.h)
//     32  the digest of the words at 0 to 24 and of the ids
//     40  N ids, in no particular order
// It is always written whole to "<name>_temp" (cut to 0 bytes first),
// forced, renamed over the file, and the directory forced, so a crash leaves
// either the old or the new file. A new index writes an empty file (N = 0)
// at once. The file is trusted only when it is whole and unchanged (its
// digest), belongs to this index (its binding: not another class's or
// another database's file), and was written at the transaction recorded in
// the stored type index (_index_file_tx): one written after the index was
// last stored, or before, is stale. A file of an older form, without the
// mark, is not trusted either. A file not trusted leaves the index not good,
// which makes the database rebuild it; it is never a reason not to open.
//
// Locks: lock() covers the type index and its field indices. insert and
// erase run under an index_upkeep_lock, the lookups of field indices and the
// reading of ids() under an index_read_lock (or a shared lock for the ids
// alone). create_field_index, erase_field_index, rebuild_field_index,
// pre_commit, post_internalize, clear and describe take what they need
// themselves; the caller must then hold no lock of this index. The rules
// are in IndexHost.h.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/DBItemBase.h"
#include "platform/directory.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"
#include "store/TransactionId.h"
#include "server/types/index_desc.h"
#include "srl/srl_id.h"

namespace trel {

class DBSession;
class FIxSetBase;
class FieldIndex;
class IndexHost;
class cls_base;
class srl_bin_node_class;
struct object_tx_details;

// The bytes of a type-index file written at transaction tx with the binding
// and the ids, in their order.
std::string tix_file_image(std::uint64_t tx, std::uint64_t binding, const std::vector<std::uint64_t>& ids);

class TypeIndex : public DBItemBase {
public:
    static cls<TypeIndex> kmv_class; // "trel::TypeIndex"
    static void kmv_class_init(cls<TypeIndex>& c);
    static const std::string typeindex_file_suffix; // ".tix"

    using id_set = std::unordered_set<obj_id, grouped_id_hash>;
    using field_map = std::map<field_name, FieldIndex*>;

    // Empty, for reading a stored type index; good.
    TypeIndex();
    // A new index of the class: its file id is the id the database's client
    // gives it, and its file is created empty.
    TypeIndex(const cls_id& type, IndexHost& host);
    // Frees the sets and the map; the field indices stay.
    ~TypeIndex() override;
    TypeIndex(const TypeIndex&) = delete;
    TypeIndex& operator=(const TypeIndex&) = delete;

    // ---- the file ----
    // Writes a new empty file (N = 0) for the id at the recorded transaction.
    // Throws exception_typeindex_init_error when it cannot.
    void create(const directory& dir, const obj_id& file_id);
    // Reads the file into the ids; good() tells whether it was trusted. A
    // file of any content, or anything else at its path, is trusted or not
    // (one log line says why not); it never raises.
    void load(const directory& dir);
    // Writes the ids at txid; false, logged, when a step failed (the old
    // file stays). On success the recorded transaction becomes txid.
    bool flush(const directory& dir, TransactionId txid);
    std::string filename() const;
    // What the file is bound to: this database, file id and class.
    std::uint64_t binding() const;
    bool good() const { return _good; }
    // The file is behind the ids.
    bool modified() const { return _modified; }
    // Not good until rebuilt, and recorded so (at no transaction a file is
    // written at): stored now, the index is rebuilt at the next start
    // whatever its file holds.
    void distrust();
    // The transaction the file is recorded at.
    std::uint64_t index_file_tx() const { return _index_file_tx; }

    // ---- the class graph, set by the database ----
    // Adds the type index of a direct base class; null is ignored.
    void parent(TypeIndex* p);
    void clear_parents();
    const std::set<TypeIndex*>& parents() const { return _parents; }

    // ---- upkeep, under an index_upkeep_lock ----
    // The object's newest version goes into this index, every ancestor's
    // (each once) and their enabled field indices. A field index that fails
    // is marked failed and the type index broken (rebuilt at the next
    // start); the first failure is raised after all were tried.
    void insert(srl_bin_node_class* serializer, const object_tx_details* details);
    // The object leaves this index, the ancestors' and their field indices,
    // also when this index did not hold it: a field index may hold it still
    // (one built after the state a restart read back). Given the serializer
    // of its last record, the field indices find its pairs by their keys.
    void erase(const object_tx_details* details, srl_bin_node_class* serializer = nullptr);
    // Every pair of the ids (ascending) leaves the enabled field indices of
    // this index and of every ancestor, whatever values they were under:
    // one walk of each field index.
    void erase_field_pairs(const std::vector<obj_id>& ids);
    // The newest transaction whose objects upkeep brought into this index.
    std::uint64_t applied_txid() const { return _applied_txid; }
    // Counts every change of the ids or of a field index's entries, and
    // every field index made or dropped. Under the lock: a walk that let
    // the lock go between steps goes on only when nothing changed meanwhile.
    std::uint64_t changes() const { return _changes; }

    // ---- a restart's catch-up ----
    // While the database brings the index up to transactions it has not
    // seen, readers wait before they take the lock (wait_caught_up): until
    // then it lacks objects or holds stale ones. Upkeep goes on meanwhile.
    // A catch-up that is cut off or fails abandons the index: it does not
    // answer, and its readers stop waiting (catch_up_abandoned). One that
    // failed (a full disk) says why; the index is then rebuilt for the next
    // reader (IndexHost::repair).
    void hold_readers();
    void release_readers();
    void abandon_readers(const std::string& failure = std::string());
    // Why the work that abandoned the index failed; empty when a stop cut it off.
    std::string catch_up_failure() const;
    // The index must be rebuilt before it answers: its catch-up failed, or
    // upkeep of a field index failed (under the lock, shared suffices).
    bool needs_repair() const { return _broken || catch_up_abandoned(); }
    // True when the index answers (at once in the common case); false when
    // it is held or abandoned at the end of the time.
    bool wait_caught_up(std::chrono::milliseconds limit) const;
    bool catch_up_abandoned() const { return _readers_held.load() == held_state::abandoned; }
    // What a listing shows while readers are held: being caught up
    // (index_status::updating) or rebuilt (index_status::rebuilding), with
    // the objects to go through this index and those done.
    void held_progress(std::uint16_t code, std::uint64_t total, std::uint64_t done);
    // The state a listing shows: the held progress while readers wait,
    // failed when the index is not trusted (rebuilt at the next start) or
    // its catch-up was abandoned, good otherwise. Under the lock (shared
    // suffices).
    index_status status() const;

    // ---- field indices ----
    // The field index of the member the name reaches, resolved as creating
    // an index resolves it (in full, by its last components, or qualified
    // with this class, which reaches the members of its bases as well):
    // null when that member has none, never another member's that the name
    // ends or one of a member within it. A name of several members raises
    // exception_ambiguous_fieldname. With no stored object to tell the
    // members, the index whose key ends with the name. Under the lock.
    FieldIndex* field_index(const field_name& name) const;
    // A new field index for the field named in full, by its last
    // components, or by this class and its path within the class (a member
    // of a base among them), found in the serializers of the objects
    // inserted here (or,
    // for a class with no stored object yet, in the class's description, and
    // then empty) and kept under the class-qualified path; the existing one
    // when there is one. Built from the objects at the session's snapshot,
    // then committed with this type index through the client. Every refusal
    // throws its reason (no serializer or description, no such field, a
    // field that cannot be indexed); a failed build leaves nothing behind.
    FieldIndex* create_field_index(DBSession& session, const field_name& name, const option_set& options);
    // The same for a class-qualified path and the class of its values.
    FieldIndex* create_field_index(DBSession& session, const cls_base& value_class, const field_name& path,
                                   const option_set& options);
    // Removes the field index under the exact key, with its file; commits.
    void erase_field_index(DBSession& session, const field_name& path);
    // Builds the field index under the exact key anew with the default
    // options, aside, and then puts it in the old one's place: readers wait
    // and see the old index or the new one, never a part. Null when there
    // was none; a failure (an interrupt included) is raised with the old
    // index kept.
    FieldIndex* rebuild_field_index(DBSession& session, const field_name& path);
    const field_map& field_indices() const { return _field_indices; }

    // ---- the index state ----
    // Records changed field indices and writes them back, then, when the
    // ids changed, writes the file as at `held` (the highest transaction
    // the stored catalogue says the indices hold; the snapshot mark when not
    // given) and records this index as changed in the client. A failed
    // write leaves the index modified and not good, records it so that the
    // next start rebuilds it, and is raised after the other steps. The
    // caller holds the catalogue mutex.
    void pre_commit(IndexHost& host);
    void pre_commit(IndexHost& host, TransactionId held);
    void post_commit() {}
    // After the database's own objects were read back: checks the
    // directory (a missing or unusable one raises
    // exception_typeindex_init_error), finds the serializers and, with
    // files, loads the file and re-opens the field indices. good() is then
    // true only when all of that was trusted; an index that is not good is
    // stored as not trusted until it was rebuilt. Without files they are
    // read later (load_files), by whatever needs the index first.
    void post_internalize(IndexHost& host, bool files = true);
    // Reads the files post_internalize left (nothing when there are none to
    // read). Under the lock, held exclusively; upkeep and pre_commit call
    // it themselves.
    void load_files_locked();
    // The files are not read yet: the index holds nothing, takes no
    // reader, and its stored state stays as it is.
    bool files_pending() const { return _files_pending; }
    // Empties the ids and writes the empty file, and empties every field
    // index (each with a new file), before the database rebuilds all
    // indices. Not good until the database was rebuilt and re-read.
    void clear(IndexHost& host);
    // The end of a rebuild made aside: the ids and the serializers become
    // the given ones, and each field index in `sets` takes its new set (the
    // map is emptied; a set of a field index no longer here is discarded).
    // The index is then whole and good, its file to be written. The caller
    // holds the lock exclusively.
    void replace_contents_locked(id_set&& ids, const std::vector<srl_bin_node_class*>& serializers,
                                 std::map<FieldIndex*, FIxSetBase*>& sets);

    // ---- reading ----
    // Under the lock (shared suffices).
    const id_set& ids() const { return _ids; }
    // The same ids ascending, from a copy kept until they change next: a
    // select of every object of the class takes them as they are, with no
    // walk of the set and no sort. Under the lock (shared suffices).
    const std::vector<obj_id>& sorted_ids() const;
    const cls_id& clsid() const { return _cls_id; }
    index_type indextype() const { return index_type::hashmap; }
    const obj_id& file_id() const { return _file_id; }
    const std::set<srl_id>& srl_ids() const { return _srl_ids; }
    // The description a listing shows: class, file, kind, figures,
    // serializers, options, and one description per field index. Takes the
    // lock shared.
    std::unique_ptr<type_index> describe() const;

    // The type index and its field indices.
    std::shared_mutex& lock() const { return _lock; }
    IndexHost* host() const { return _host; }

    // Options are stored and reported; they act on nothing.
    void apply_options() override {}

private:
    friend class FieldIndex;

    FieldIndex* create_field_index_locked(DBSession& session, const field_name& name, const option_set& options,
                                          std::vector<obj_ref>& commit);
    FieldIndex* create_field_index_locked(DBSession& session, const cls_base& value_class, const field_name& path,
                                          const option_set& options, std::vector<obj_ref>& commit);
    // The field's index, its path and value class found in the serializers.
    FieldIndex* create_field_index_from(DBSession& session, const field_name& name, const option_set& options,
                                        std::vector<obj_ref>& commit,
                                        const std::vector<const srl_bin_node_class*>& serializers);
    // The field index leaves the map and is deleted; its set's file is
    // added to `files`, to be removed once the change is stored.
    bool erase_field_index_locked(DBSession& session, const field_name& path, std::vector<std::string>& files);
    void remove_set_files(const std::vector<std::string>& files) const;
    void commit_objects(const std::vector<obj_ref>& objects);
    void insert_here(srl_bin_node_class* serializer, const object_tx_details* details);
    void erase_from_here(const object_tx_details* details, srl_bin_node_class* serializer,
                         std::set<TypeIndex*>& visited, std::exception_ptr& first);
    void sync_srl_ids();
    obj_ref self();
    filepath file_path(const directory& dir) const;

    // Drops the ascending copy of the ids; under the exclusive lock.
    void ids_changed();

    // Not stored.
    id_set _ids;
    // The ascending copy, made by the first reader that asks for it after a
    // change; readers under the shared lock make it in turn.
    mutable std::mutex _sorting;
    mutable std::vector<obj_id> _sorted;
    mutable bool _sorted_valid = false;
    bool _modified = false;
    bool _good = true;
    // Upkeep failed in a field index since the last clear.
    bool _broken = false;
    // post_internalize left the files to be read (load_files_locked).
    bool _files_pending = false;
    std::uint64_t _applied_txid = 0;
    std::uint64_t _changes = 0;
    // By serializer id: where the serializers of several versions of the
    // class could answer (a field index's path), the same one answers in
    // every run.
    struct by_srl_id {
        bool operator()(const srl_bin_node_class* a, const srl_bin_node_class* b) const;
    };
    std::set<srl_bin_node_class*, by_srl_id> _srl_nodes;
    IndexHost* _host = nullptr;
    mutable std::shared_mutex _lock;
    enum class held_state { answering, held, abandoned };
    std::atomic<held_state> _readers_held{held_state::answering};
    std::atomic<std::uint16_t> _held_code{index_status::updating};
    std::atomic<std::uint64_t> _held_total{0};
    std::atomic<std::uint64_t> _held_done{0};
    mutable std::mutex _held_mutex;
    mutable std::condition_variable _held_cv;
    std::string _held_failure;

    // Stored, in this order.
    cls_id _cls_id;
    obj_id _file_id;
    std::set<TypeIndex*> _parents;
    std::set<srl_id> _srl_ids;
    field_map _field_indices;
    std::uint64_t _index_file_tx = 0;
};

} // namespace trel
