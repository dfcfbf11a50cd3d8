#pragma once
// The server's record of one stored object: an unchanging part (id, type id,
// creation time and user) and two slots of changing state, the current one
// that readers see and the write state that a writer fills and then makes
// current by exchanging the two. Around them: session-based read and write
// lock bookkeeping, one version pair per client, observers, the object's
// serializer node class, a queued flag and an access counter.
//
// Reflected as "trel::ObjectInfo" with its two state classes; the data file's
// serializer registry holds its serializer, so the member tables below are
// part of the stored format.
//
// No mutex and no atomics: the locks are bookkeeping of which sessions use
// the object, and the caller serialises every access to one record. Session
// and client indices are their unsigned 64-bit numbers; no_session (all ones)
// is no session. Failed consistency checks are reported ("Assert Failed: "
// and the expression, on the standard error stream and in the error log) and
// some then throw exception_assert_failed.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error/TimeStamp.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_size.h"
#include "store/ObjectObserver.h"
#include "srl/bin/srl_bin_fwd.h"
#include "srl/bin/srl_obj_ref.h"
#include "srl/srl_id.h"

namespace trel {

class DBSession;

class ObjectInfo {
public:
    static constexpr std::uint64_t no_session = ~std::uint64_t(0);

    struct ImmutableState {
        static cls<ImmutableState> kmv_class; // "trel::ObjectInfo::ImmutableState"
        static void kmv_class_init(cls<ImmutableState>& c);

        obj_id _id;
        std::string _typeid;
        TimeStamp _ctime;
        obj_id _cuser;
    };

    struct MutableState {
        static cls<MutableState> kmv_class; // "trel::ObjectInfo::MutableState"
        static void kmv_class_init(cls<MutableState>& c);

        TimeStamp _atime;
        obj_id _auser;
        srl_id _srl_id;
        srl_obj_ref _cached_object;
        std::vector<obj_id> _ptr_referenced_ids;
        obj_version _runtime_version;
        obj_version _storage_version;
        TimeStamp _mtime;
        obj_id _muser;
        TimeStamp _dtime;
        obj_id _duser;
        bool _deleted = false;
        std::uint64_t _mtxid = 0;
        std::vector<std::uint64_t> _ptr_references;
        bool _dirty = true;
    };

    struct ClientVersions {
        obj_version first{-1};
        obj_version second{-1};
    };

    class ReadLock {
    public:
        bool lock(std::uint64_t s);
        void unlock(std::uint64_t s);
        bool is_locked(std::uint64_t s) const;
        bool is_locked() const { return _counter != 0; }
        std::uint64_t rlocks() const { return _counter; }
        // The bitmap becomes n bits long; new bits are clear.
        void realloc_sessions(std::uint64_t n) { _sessions.resize(n, false); }

    private:
        std::uint64_t _counter = 0;
        std::vector<bool> _sessions = std::vector<bool>(64, false);
    };

    class WriteLock {
    public:
        bool lock(std::uint64_t s);
        void unlock(std::uint64_t s);
        // The holder is s; while free that is no_session.
        bool is_locked(std::uint64_t s) const { return _sessionix == s; }
        bool is_locked() const { return _locked; }

    private:
        bool _locked = false;
        std::uint64_t _sessionix = no_session;
    };

    static cls<ObjectInfo> kmv_class; // "trel::ObjectInfo"
    static void kmv_class_init(cls<ObjectInfo>& c);

    ObjectInfo() = default;
    // Created now by the given user.
    ObjectInfo(const obj_id& id, const obj_id& user);
    // A new, empty record: nothing is taken from the source.
    ObjectInfo(const ObjectInfo&) : ObjectInfo() {}
    ObjectInfo& operator=(const ObjectInfo&) = delete;
    virtual ~ObjectInfo();

    const ImmutableState& immutable_state() const { return _immutable_state; }
    obj_id id() const { return _immutable_state._id; }
    TimeStamp ctime() const { return _immutable_state._ctime; }
    obj_id cuser() const { return _immutable_state._cuser; }

    std::uint64_t state_index() const { return _mutable_state_index; }
    std::uint64_t write_index() const { return 1 - _mutable_state_index; }
    void swap_states() { _mutable_state_index = 1 - _mutable_state_index; }
    const MutableState& state() const { return _mutable_state_instances[_mutable_state_index]; }
    MutableState& cur_state() { return _mutable_state_instances[_mutable_state_index]; }
    MutableState& write_state() { return _mutable_state_instances[1 - _mutable_state_index]; }

    // Reads of the current state.
    const trel::srl_id& srl_id() const { return state()._srl_id; }
    object_size cached_object_size() const { return state()._cached_object.size(); }
    bool has_object() const { return bool(state()._cached_object); }
    obj_version runtime_version() const { return state()._runtime_version; }
    obj_version storage_version() const { return state()._storage_version; }
    bool is_deleted() const { return state()._deleted; }
    TimeStamp atime() const { return state()._atime; }
    TimeStamp mtime() const { return state()._mtime; }
    TimeStamp dtime() const { return state()._dtime; }
    obj_id auser() const { return state()._auser; }
    obj_id muser() const { return state()._muser; }
    obj_id duser() const { return state()._duser; }
    std::uint64_t mtxid() const { return state()._mtxid; }

    // Writes to the current state.
    srl_obj_ref object() const;
    void atime(TimeStamp t) const { mutable_cur()._atime = t; }
    void mtime(TimeStamp t) { cur_state()._mtime = t; }
    void dtime(TimeStamp t) { cur_state()._dtime = t; }
    void cur_object(const srl_obj_ref& r);
    void free_cached_object() { cur_state()._cached_object.destroy(); }
    void mark_dirty();

    // Writes to the write state, on behalf of the given user.
    void object(const srl_obj_ref& r, const obj_id& user);
    void mark_deleted(const obj_id& user);
    void srl_id(const trel::srl_id& id) { write_state()._srl_id = id; }
    void runtime_version(obj_version v) { write_state()._runtime_version = v; }
    void storage_version(obj_version v) { write_state()._storage_version = v; }
    void destroy() { write_state()._cached_object.destroy(); }
    std::vector<obj_id>& referenced_ids(std::uint64_t s);
    void referenced_ids(std::uint64_t s, std::vector<obj_id>&& ids);

    // The write cycle.
    void wbegin(std::uint64_t s);
    void ebegin(std::uint64_t s);
    void wcommit(std::uint64_t s);
    void wrollback(std::uint64_t s);

    // Locks: rlock answers 1 when the write lock is held, else 2; wlock 0
    // when another session holds the write lock, else 1 when read locks are
    // held and 2 when none is.
    int rlock(std::uint64_t s) const;
    void runlock(std::uint64_t s) const;
    int wlock(std::uint64_t s);
    void wunlock(std::uint64_t s);
    bool has_lock() const { return _readlocks.is_locked() || _writelock.is_locked(); }
    const ReadLock& readlocks() const { return _readlocks; }
    ReadLock& readlocks() { return _readlocks; }
    const WriteLock& writelock() const { return _writelock; }

    // Client versions.
    void alloc_clientversion(std::uint64_t s, std::uint64_t c);
    bool has_clientversions(std::uint64_t s, std::uint64_t c) const;
    ClientVersions& clientversions(std::uint64_t s, std::uint64_t c);
    const ClientVersions& clientversions(std::uint64_t s, std::uint64_t c) const;
    void clientversion(std::uint64_t s, std::uint64_t c, obj_version a, obj_version b);
    void free_clientversion(std::uint64_t s, std::uint64_t c);
    std::size_t client_version_count() const { return _client_versions.size(); }

    // Appends the current state's referenced ids for session s, which must
    // hold a read lock; session names it in the log.
    void ptr_referenced_ids(const DBSession& session, std::uint64_t s, std::vector<obj_id>& out) const;

    void add_observer(ObjectObserver* o) const { _observers.insert(o); }
    bool has_observers() const { return !_observers.empty(); }
    auto obs_begin() const { return _observers.begin(); }
    auto obs_end() const { return _observers.end(); }
    const srl_bin_node_class* srl() const { return _srl; }
    void srl(const srl_bin_node_class* s) const { _srl = s; }
    bool queued() const { return _queued; }
    void queue(bool q) { _queued = q; }
    std::uint64_t access_count() const { return _access_count; }

    // The record's own size plus the ids, references and client versions it holds.
    object_size objectinfo_size() const;

private:
    MutableState& mutable_cur() const { return const_cast<ObjectInfo*>(this)->cur_state(); }
    void begin_write(bool with_ids);

    ImmutableState _immutable_state;
    MutableState _mutable_state_instances[2];
    std::vector<ClientVersions> _client_versions;
    mutable const srl_bin_node_class* _srl = nullptr;
    mutable std::set<ObjectObserver*> _observers;
    std::uint64_t _mutable_state_index = 0;
    bool _queued = false;
    WriteLock _writelock;
    mutable ReadLock _readlocks;
    mutable std::uint64_t _access_count = 0;
};

} // namespace trel
