/*
 * Keeps the in-memory record of one stored object: its identity, two copies of its changeable
 * state, and the read and write locks by session index. A write takes wlock, fills the write state
 * through wbegin or ebegin and the setters, and wcommit then swaps the two states so that the new
 * one becomes current. Readers go through state(), which a write in progress leaves alone. The
 * locks are bookkeeping and do not wait: a caller learns from the return value who else is there.
 * Checks on session indices and locks either log and go on, or throw exception_assert_failed.
 */
#include "store/ObjectInfo.h"

#include <algorithm>
#include <iostream>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "server/types/DBSession.h"

namespace trel {

cls<ObjectInfo::ImmutableState> ObjectInfo::ImmutableState::kmv_class{"trel::ObjectInfo::ImmutableState"};
cls<ObjectInfo::MutableState> ObjectInfo::MutableState::kmv_class{"trel::ObjectInfo::MutableState"};
cls<ObjectInfo> ObjectInfo::kmv_class{"trel::ObjectInfo"};

void ObjectInfo::ImmutableState::kmv_class_init(cls<ImmutableState>& c)
{
    c.member(&ImmutableState::_id, "_id");
    c.member(&ImmutableState::_typeid, "_typeid");
    c.member(&ImmutableState::_ctime, "_ctime");
}

// The cached object, _ptr_references and _dirty are not registered here, unlike the ids and
// version fields that describe the object.
void ObjectInfo::MutableState::kmv_class_init(cls<MutableState>& c)
{
    c.member(&MutableState::_atime, "_atime");
    c.member(&MutableState::_auser, "_auser");
    c.member(&MutableState::_srl_id, "_srl_id");
    c.member(&MutableState::_ptr_referenced_ids, "_ptr_referenced_ids");
    c.member(&MutableState::_runtime_version, "_runtime_version");
    c.member(&MutableState::_storage_version, "_storage_version");
    c.member(&MutableState::_mtime, "_mtime");
    c.member(&MutableState::_muser, "_muser");
    c.member(&MutableState::_dtime, "_dtime");
    c.member(&MutableState::_duser, "_duser");
    c.member(&MutableState::_deleted, "_deleted");
    c.member(&MutableState::_mtxid, "_mtxid");
}

void ObjectInfo::kmv_class_init(cls<ObjectInfo>& c)
{
    c.member(&ObjectInfo::_immutable_state, "_immutable_state");
    c.member(&ObjectInfo::_mutable_state_instances, "_mutable_state_instances");
    c.member(&ObjectInfo::_mutable_state_index, "_mutable_state_index");
}

namespace {

// A consistency check: reports a false condition and, when throwing, raises
// exception_assert_failed after a second log entry.
void check(bool condition, const char* expression, int line, bool throwing)
{
    if (condition)
        return;
    // Written to stderr whether or not the error log is active, so a failed check leaves a trace
    // either way.
    std::cerr << "store/ObjectInfo:" << line << '\n' << "Assert Failed: " << expression << std::endl;
    if (Log::error.active())
        Log::error(LogEntry(std::string("Assert Failed: ") + expression));
    if (throwing) {
        if (Log::error.active())
            Log::error(LogEntry("throw exception_assert_failed()"));
        throw exception_assert_failed();
    }
}

// The form of the reader's checks: into the error log as a session entry only.
void check_session(bool condition, const char* expression, const DBSession& session)
{
    // Unlike check, this has no form that goes on: a false condition throws even when the error
    // log is off.
    if (condition)
        return;
    if (Log::error.active()) {
        Log::error(LogEntrySession(typeid(ObjectInfo), session, std::string("Assert Failed: ") + expression));
        Log::error(LogEntrySession(typeid(ObjectInfo), session, "throw exception_assert_failed()"));
    }
    throw exception_assert_failed();
}

} // namespace

// The expression texts are those the checks have always logged.
#define OI_REPORT_AS(cond, text) check((cond), text, __LINE__, false)
// These are macros so that __LINE__ gives the place of the check itself. The _AS forms take the
// text separately, so no_session can be logged as SessionIx::none.
#define OI_THROW_AS(cond, text) check((cond), text, __LINE__, true)
#define OI_REPORT(cond) OI_REPORT_AS(cond, #cond)
#define OI_THROW(cond) OI_THROW_AS(cond, #cond)

ObjectInfo::ObjectInfo(const obj_id& id, const obj_id& user)
{
    _immutable_state._id = id;
    _immutable_state._ctime = TimeStamp::now();
    _immutable_state._cuser = user;
}

ObjectInfo::~ObjectInfo()
{
    // Between begin_write and the swap each state can hold an object of its own, so both are
    // destroyed.
    write_state()._cached_object.destroy();
    _mutable_state_instances[0]._cached_object.destroy();
    _mutable_state_instances[1]._cached_object.destroy();
}

// Reading is an access too: despite the const it bumps the access count and stamps the current
// state's access time.
srl_obj_ref ObjectInfo::object() const
{
    ++_access_count;
    mutable_cur()._atime = TimeStamp::now();
    return state()._cached_object;
}

// Replaces the object in the current state directly, without a swap, and starts the access count
// again from 0. Times and users stay as they were.
void ObjectInfo::cur_object(const srl_obj_ref& r)
{
    _access_count = 0;
    cur_state()._cached_object = r;
}

void ObjectInfo::mark_dirty()
{
    // The references belong to the object as it was, so they are dropped; the list of referenced
    // ids is kept.
    cur_state()._ptr_references.clear();
    cur_state()._dirty = true;
}

void ObjectInfo::object(const srl_obj_ref& r, const obj_id& user)
{
    ++_access_count;
    // One clock reading serves both stamps, so access and modification time of a write are equal.
    const TimeStamp now = TimeStamp::now();
    MutableState& w = write_state();
    w._atime = now;
    w._auser = user;
    w._mtime = now;
    w._muser = user;
    w._cached_object = r;
}

void ObjectInfo::mark_deleted(const obj_id& user)
{
    // The test reads the current state, so a deletion that has been swapped in keeps its first
    // time and user.
    if (state()._deleted)
        return;
    MutableState& w = write_state();
    w._deleted = true;
    w._dtime = TimeStamp::now();
    w._duser = user;
}

std::vector<obj_id>& ObjectInfo::referenced_ids(std::uint64_t sessionix)
{
    OI_THROW(_writelock.is_locked(sessionix));
    return write_state()._ptr_referenced_ids;
}

void ObjectInfo::referenced_ids(std::uint64_t sessionix, std::vector<obj_id>&& ids)
{
    OI_THROW(_writelock.is_locked(sessionix));
    std::vector<obj_id>& held = write_state()._ptr_referenced_ids;
    held = std::move(ids);
    // Held in ascending order whatever order the caller gave. The getter above returns the list
    // itself, so whoever changes it there has to keep that order.
    std::sort(held.begin(), held.end());
}

// Prepares the write state from the current one. The two states alternate, so the write state
// still holds what it had before the last swap: a field neither copied nor set here comes back
// with that older value. A new member of MutableState therefore needs a decision here.
void ObjectInfo::begin_write(bool with_ids)
{
    MutableState& w = write_state();
    const MutableState& c = state();
    w._cached_object.destroy();
    w._ptr_references.clear();
    w._dirty = true;
    w._runtime_version = c._runtime_version;
    w._storage_version = c._storage_version;
    w._atime = c._atime;
    w._auser = c._auser;
    w._mtime = c._mtime;
    w._muser = c._muser;
    w._dtime = c._dtime;
    w._duser = c._duser;
    w._mtxid = 0;
    // Without the copy the list still holds its older ids until referenced_ids replaces it.
    if (with_ids)
        w._ptr_referenced_ids = c._ptr_referenced_ids;
}

// For a write that supplies its own list of referenced ids; ebegin instead starts from the current
// list.
void ObjectInfo::wbegin(std::uint64_t) { begin_write(false); }

void ObjectInfo::ebegin(std::uint64_t) { begin_write(true); }

void ObjectInfo::wcommit(std::uint64_t sessionix)
{
    OI_REPORT(_writelock.is_locked(sessionix));
    swap_states();
}

void ObjectInfo::wrollback(std::uint64_t sessionix)
{
    OI_REPORT(_writelock.is_locked(sessionix));
    swap_states();
}

bool ObjectInfo::ReadLock::lock(std::uint64_t sessionix)
{
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    if (sessionix == no_session)
        return true;
    // Indices past the bitmap grow it rather than write outside it.
    if (sessionix >= _sessions.size())
        _sessions.resize(sessionix + 1, false);
    // A session should take the read lock once before releasing it: it has a single flag, while
    // the counter rises with each call.
    OI_REPORT(_sessions[sessionix] == false);
    ++_counter;
    _sessions[sessionix] = true;
    return true;
}

void ObjectInfo::ReadLock::unlock(std::uint64_t sessionix)
{
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    if (sessionix == no_session)
        return;
    // The size is tested first, so an index past the bitmap is reported and not read.
    OI_REPORT_AS(sessionix < _sessions.size() && _sessions[sessionix] == true, "_sessions[sessionix] == true");
    OI_REPORT(_counter > 0);
    // Leaves before the decrement, so the counter cannot go below zero.
    if (_counter == 0)
        return;
    --_counter;
    if (sessionix < _sessions.size())
        _sessions[sessionix] = false;
}

bool ObjectInfo::ReadLock::is_locked(std::uint64_t s) const { return s < _sessions.size() && _sessions[s]; }

bool ObjectInfo::WriteLock::lock(std::uint64_t sessionix)
{
    // These three reports only log. The refusal is decided by the test after them, which turns
    // away a session other than the holder.
    OI_REPORT(_locked == false);
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    OI_REPORT_AS(_sessionix == no_session, "_sessionix == SessionIx::none");
    if (_locked && _sessionix != sessionix)
        return false;
    _locked = true;
    _sessionix = sessionix;
    return true;
}

void ObjectInfo::WriteLock::unlock(std::uint64_t sessionix)
{
    OI_REPORT(_locked == true);
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    OI_REPORT(_sessionix == sessionix);
    // A session that is not the holder leaves the lock in place.
    if (_sessionix == sessionix) {
        _locked = false;
        _sessionix = no_session;
    }
}

// The read lock is taken in either case; the result tells whether a writer is present (1) or not
// (2).
int ObjectInfo::rlock(std::uint64_t sessionix) const
{
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    _readlocks.lock(sessionix);
    return _writelock.is_locked() ? 1 : 2;
}

void ObjectInfo::runlock(std::uint64_t sessionix) const
{
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    _readlocks.unlock(sessionix);
}

// Returns 0 when another session holds the write lock, 1 when it was taken while readers are
// present, and 2 when it was taken with no readers. With 1 the lock is held as well, so it needs
// wunlock just as with 2.
int ObjectInfo::wlock(std::uint64_t sessionix)
{
    OI_THROW_AS(sessionix != no_session, "sessionix != SessionIx::none");
    if (!_writelock.lock(sessionix))
        return 0;
    return _readlocks.rlocks() != 0 ? 1 : 2;
}

void ObjectInfo::wunlock(std::uint64_t sessionix)
{
    OI_REPORT_AS(sessionix != no_session, "sessionix != SessionIx::none");
    _writelock.unlock(sessionix);
}

void ObjectInfo::alloc_clientversion(std::uint64_t sessionix, std::uint64_t clientix)
{
    OI_THROW(_writelock.is_locked(sessionix));
    // Grows to fit the index: client 3 on an empty table makes 4 slots. A slot that exists already
    // is reset to default versions.
    if (clientix >= _client_versions.size())
        _client_versions.resize(clientix + 1);
    _client_versions[clientix] = ClientVersions{};
}

bool ObjectInfo::has_clientversions(std::uint64_t sessionix, std::uint64_t clientix) const
{
    OI_THROW(_readlocks.is_locked(sessionix) || _writelock.is_locked(sessionix));
    // Answers from the table's size alone: once client 3 has a slot, clients 0 to 2 answer true as
    // well.
    return clientix < _client_versions.size();
}

ObjectInfo::ClientVersions& ObjectInfo::clientversions(std::uint64_t sessionix, std::uint64_t clientix)
{
    OI_THROW(_readlocks.is_locked(sessionix) || _writelock.is_locked(sessionix));
    // The condition is also the logged text, so the cast shows up in the message; rewriting it
    // changes what is logged.
    OI_THROW((unsigned long)(clientix) < _client_versions.size());
    return _client_versions[clientix];
}

const ObjectInfo::ClientVersions& ObjectInfo::clientversions(std::uint64_t sessionix, std::uint64_t clientix) const
{
    // Shares the checks of the other overload, which modifies nothing itself, so casting the const
    // away is harmless here.
    return const_cast<ObjectInfo*>(this)->clientversions(sessionix, clientix);
}

void ObjectInfo::clientversion(std::uint64_t sessionix, std::uint64_t clientix, obj_version a, obj_version b)
{
    ClientVersions& v = clientversions(sessionix, clientix);
    v.first = a;
    v.second = b;
}

void ObjectInfo::free_clientversion(std::uint64_t sessionix, std::uint64_t clientix)
{
    OI_THROW(_readlocks.is_locked(sessionix));
    OI_THROW((unsigned long)(clientix) < _client_versions.size());
}

// Appends the current state's ids to out and keeps what is there, so a caller can gather the ids
// of several objects in one vector. The session must hold the read lock.
void ObjectInfo::ptr_referenced_ids(const DBSession& session, std::uint64_t sessionix, std::vector<obj_id>& out) const
{
    if (Log::trace.active()) {
        Log::trace(LogEntrySession(typeid(ObjectInfo), session,
                                   "_ptr_referenced_ids.size()=" + std::to_string(state()._ptr_referenced_ids.size())));
        Log::trace(LogEntrySession(typeid(ObjectInfo), session,
                                   "_ptr_references.size()=" + std::to_string(state()._ptr_references.size())));
    }
    check_session(sessionix != no_session, "sessionix != SessionIx::none", session);
    check_session(_readlocks.is_locked(sessionix), "_readlocks.is_locked(sessionix)", session);
    const auto& ids = state()._ptr_referenced_ids;
    out.insert(out.end(), ids.begin(), ids.end());
}

// An estimate that counts 8 bytes per element in use, not reserved capacity, and leaves out the
// cached objects. With 3 ids and 2 references in one state, nothing in the other and no client
// versions, it gives sizeof(ObjectInfo) + 40.
object_size ObjectInfo::objectinfo_size() const
{
    std::int64_t bytes = std::int64_t(sizeof(ObjectInfo));
    for (const MutableState& s : _mutable_state_instances)
        bytes += std::int64_t(8 * (s._ptr_referenced_ids.size() + s._ptr_references.size()));
    bytes += std::int64_t(8 * _client_versions.size());
    return bytes;
}

} // namespace trel
