// The type index catalogue and the index upkeep of a database: objects of
// committed transactions go into the type index of their class (and, through
// it, its ancestors' and field indices), deleted ones leave them; rebuilds.

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "index/FIxSetBase.h"
#include "index/FieldIndex.h"
#include "index/IndexLocks.h"
#include "index/IndexUpkeep.h"
#include "store/LockFreeIndex.h"
#include "store/cache_read.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/ObjectDB_IndexHost.h"
#include "database/ObjectDB_config.h"
#include "index/TypeIndex.h"
#include "database/local_odb.h"
#include "store/object_tx_details.h"
#include "server/types/DBSession.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

namespace {

void info(const std::string& text)
{
    if (Log::info.active())
        Log::info(LogEntry(text));
}

// The database whose own commit the thread is making, if any.
thread_local const ObjectDB* own_commit_of = nullptr;

constexpr std::size_t rebuild_slice = 1000;

} // namespace

// The type indices whose readers wait for the running catch-up or repair:
// released one by one as each is done, and, however that work ends, the
// rest too; those it did not finish are abandoned (their readers fail)
// when it ended by an exception.
class ObjectDB::held_readers {
public:
    template <class It>
    held_readers(It first, It last) : _waiting(first, last)
    {
    }
    ~held_readers()
    {
        const bool whole = std::uncaught_exceptions() == _failing;
        for (TypeIndex* t : _waiting) {
            if (whole)
                t->release_readers();
            else
                t->abandon_readers(_failure);
        }
    }
    held_readers(const held_readers&) = delete;
    held_readers& operator=(const held_readers&) = delete;

    void release(TypeIndex* t)
    {
        if (_waiting.erase(t) != 0)
            t->release_readers();
    }
    // The indices still held.
    std::vector<TypeIndex*> held() const { return {_waiting.begin(), _waiting.end()}; }
    // Why the work failed, for the readers of the indices it leaves
    // abandoned (none when a stop cut it off).
    void failed(const std::string& why) { _failure = why; }

private:
    std::set<TypeIndex*> _waiting;
    std::string _failure;
    const int _failing = std::uncaught_exceptions();
};

// ---- the index host ----

ObjectDB::IndexHostImpl::IndexHostImpl(ObjectDB& db)
    : StoreIndexHost(db.cache(), db.dir(), _client, &db.object_types()->srl_reg()), _db(db), _client(db),
      _identity(db.type_indices() ? _client.objectid(obj_ref(&Indices::kmv_class, db.type_indices())).value() : 0)
{
}

srl_bin_node_class* ObjectDB::IndexHostImpl::find_serializer(const srl_id& id) const
{
    return _db.find_serializer(id);
}

bool ObjectDB::IndexHostImpl::repair(TypeIndex& index, DBSession& session)
{
    _db.repair_index(session, index);
    return true;
}

bool ObjectDB::IndexHostImpl::with_class_serializer(const cls_id& cls,
                                                        const std::function<void(const srl_bin_node_class&)>& use)
{
    const ObjectTypes* types = _db.object_types();
    if (!types)
        return false;
    // A serializer a client sent for the class, before any object of it.
    if (const srl_bin_node_class* sent = types->srl_reg().get_srl(cls)) {
        use(*sent);
        return true;
    }
    const ClassDescVersions* record = types->find(cls);
    const type_desc_class* desc = record ? record->current() : nullptr;
    if (!desc)
        return false;
    for (const auto& [version, set] : *record) {
        (void)version;
        if (set.find_class(cls) != desc)
            continue;
        srl_bin_reg scratch;
        const srl_bin_node_class* s = scratch.get_srl(desc, set);
        if (!s)
            return false;
        use(*s);
        return true;
    }
    return false;
}

obj_id ObjectDB::IndexHostImpl::client::objectid(const obj_ref& object)
{
    return _db.dom_interface().dom()->objectid(object);
}

void ObjectDB::IndexHostImpl::client::updated(const obj_ref& object) { _db.dom_interface().dom()->updated(object); }

void ObjectDB::IndexHostImpl::client::commit(const std::vector<obj_ref>& objects)
{
    _db.dom_interface().dom()->commit(objects);
}

void ObjectDB::IndexHostImpl::client::forget(const obj_ref& object) { _db.dom_interface().dom()->forget(object); }

IndexHost* ObjectDB::index_host() const { return _index_host.get(); }

srl_bin_node_class* ObjectDB::find_serializer(const srl_id& id) const
{
    return _object_types ? _object_types->srl_reg().get_srl_no_reconnect(id) : nullptr;
}

// ---- the database's own commits ----

bool ObjectDB::own_session(const DBSession& session) const
{
    return _dom_interface && &_dom_interface->session() == &session;
}

ObjectDB::own_commit_scope::own_commit_scope(const ObjectDB& db) : _previous(own_commit_of) { own_commit_of = &db; }

ObjectDB::own_commit_scope::~own_commit_scope() { own_commit_of = _previous; }

// ---- the catalogue ----

cls<ObjectDB::Indices> ObjectDB::Indices::kmv_class{"trel::ObjectDB::indices"};

void ObjectDB::Indices::kmv_class_init(cls<Indices>& c)
{
    c.member(&Indices::_type_indices, "_type_indices");
    c.member(&Indices::_txid, "_txid");
}

ObjectDB::Indices::~Indices() = default;

TypeIndex* ObjectDB::Indices::operator[](const cls_id& cls) const
{
    auto it = _type_indices.find(cls);
    return it == _type_indices.end() ? nullptr : it->second;
}

void ObjectDB::Indices::insert(ObjectDB& db, TypeIndex* index)
{
    IndexHost& host = *db.index_host();
    index->post_internalize(host);
    index->pre_commit(host);
    local_odb& dom = *db.dom_interface().dom();
    dom.updated(obj_ref(&TypeIndex::kmv_class, index));
    // Upkeep sees the index once it is complete.
    {
        std::unique_lock l(db.indices_lock());
        _type_indices.emplace(index->clsid(), index);
    }
    dom.updated(obj_ref(&kmv_class, this));
}

void ObjectDB::Indices::post_internalize(ObjectDB& db, bool files)
{
    for (auto& [cls, index] : _type_indices)
        index->post_internalize(*db.index_host(), files);
}

void ObjectDB::Indices::pre_externalize(ObjectDB& db, TransactionId txid)
{
    // The files name the highest transaction the catalogue says they hold
    // (they may hold later ones too: the next start indexes those again),
    // never one above it.
    const TransactionId held(std::uint64_t(txid) == 0 ? 0 : std::uint64_t(txid) - 1);
    // Every index is written even when one fails: that one is rebuilt at
    // the next start, the others stay trusted.
    for (auto& [cls, index] : _type_indices) {
        try {
            index->pre_commit(*db.index_host(), held);
        } catch (const std::exception& e) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Type index {} not stored: {}", cls.text(), e.what())));
        }
    }
    _txid = txid;
    db.dom_interface().dom()->updated(obj_ref(&kmv_class, this));
}

void ObjectDB::Indices::post_externalize() {}

TypeIndex* ObjectDB::type_index(const cls_id& cls) const
{
    std::shared_lock l(_indices_lock);
    return _indices ? (*_indices)[cls] : nullptr;
}

TypeIndex* ObjectDB::create_type_index(const cls_id& cls)
{
    if (TypeIndex* there = type_index(cls))
        return there;
    auto index = std::make_unique<TypeIndex>(cls, *_index_host);
    try {
        _indices->insert(*this, index.get());
    } catch (...) {
        // Not entered: the client forgets it before it goes, and its file
        // goes with it.
        _dom_interface->dom()->forget(obj_ref(&TypeIndex::kmv_class, index.get()));
        std::error_code ec;
        std::filesystem::remove(filepath(_index_host->typeindex_dir(), index->filename()).str(), ec);
        throw;
    }
    return index.release();
}

void ObjectDB::static_init_indices()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    reg.get_srl(TypeIndex::kmv_class);
    reg.get_srl(FieldIndex::kmv_class);
}

// ---- upkeep ----

void ObjectDB::update_indices(unsigned long, const std::vector<object_tx_details*>& entries)
{
    if (is_server_db())
        return;
    upkeep(entries, false);
}

void ObjectDB::indices_erase(unsigned long, const std::vector<object_tx_details*>& entries)
{
    upkeep(entries, true);
}

bool ObjectDB::passes_over_this_thread() const { return own_commit_of == this; }

void ObjectDB::upkeep(const std::vector<object_tx_details*>& entries, bool erased, bool own_quiet)
{
    if (_loading.load() || !_index_host)
        return;
    // The catalogue lock is never taken here: a commit of the own client
    // made under it waits for this transaction's upkeep. A class is known
    // to upkeep once its serializer came in, and its type index was made
    // then (recv_srl); the map and the class graph do not change while the
    // indices lock is shared.
    std::vector<object_tx_details*> known;
    known.reserve(entries.size());
    for (object_tx_details* d : entries) {
        const txinfo* newest = d ? d->newest() : nullptr;
        if (!newest || newest->location.deleted() != erased)
            continue;
        if (!find_serializer(newest->location.srl)) {
            // An erased object of a class upkeep never knew was never
            // indexed: nothing to take out, and nothing wrong. Nor is a
            // record of the database's own that a rebuild meets.
            const bool own =
                own_quiet && srl_bin_reg::instance().get_srl_no_reconnect(newest->location.srl) != nullptr;
            Log& category = erased || own ? Log::trace : Log::error;
            if (category.active())
                category(LogEntry(fmt::format("{} type index, serializer not found: {}, object: {}",
                                              erased ? "Erasing from" : "Adding to",
                                              static_cast<std::string>(newest->location.srl),
                                              static_cast<std::string>(d->id))));
            continue;
        }
        known.push_back(d);
    }
    if (known.empty())
        return;
    std::shared_lock l(_indices_lock);
    if (!_indices)
        return;
    apply_index_upkeep(
        *_index_host, [this](const cls_id& type) { return (*_indices)[type]; }, known, erased);
}

// ---- rebuilds ----

void ObjectDB::reindex_slice(DBSession& session, const std::vector<obj_id>& slice)
{
    // Each slice reads at the store's snapshot then; an object deleted
    // since the indices were saved leaves them.
    {
        cache_read read(*_cache, session);
        const std::vector<object_tx_details*> entries = _cache->read_oi(session, slice);
        // As after each commit: the server's own database indexes no
        // commit (its catalogue records are no application's objects),
        // and takes deleted objects out.
        if (!is_server_db())
            upkeep(entries, false, true);
        upkeep(entries, true, true);
    }
    manage_cache(true);
    manage_oi_index(true);
}

void ObjectDB::reindex(DBSession& session, const std::vector<obj_id>& ids)
{
    const std::size_t n = ids.size();
    info("Rebuilding for " + std::to_string(n) + " objects");
    for (std::size_t from = 0; from < n; from += rebuild_slice) {
        const std::size_t to = std::min(n, from + rebuild_slice);
        info("Rebuilding for object " + std::to_string(from) + " to " + std::to_string(to));
        reindex_slice(session,
                      std::vector<obj_id>(ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(to)));
    }
    info("Rebuilding indices done.");
}

void ObjectDB::rebuild_indices(DBSession& session, std::vector<obj_id> ids) { reindex(session, ids); }

std::vector<obj_id> ObjectDB::without_own_objects(std::vector<obj_id> ids) const
{
    std::set<obj_id> own;
    {
        std::lock_guard l(_catalogue_mutex);
        own.insert(_odbconfig_object_id);
        _dom_interface->dom()->objectmodel().client_status(
            [&own](const obj_id& id, obj_version, obj_version) { own.insert(id); });
    }
    std::erase_if(ids, [&own](const obj_id& id) { return own.contains(id); });
    return ids;
}

void ObjectDB::rebuild_indices_from_last_stored(DBSession& session, const std::vector<TypeIndex*>& held)
{
    // Whatever ends it, no reader waits for an index any longer: done, the
    // indices answer; cut off by a stop, those not done do not; failed,
    // those not done are rebuilt for their next reader (repair_index).
    held_readers waiting(held.begin(), held.end());
    try {
        catch_up_held(session, waiting);
    } catch (const exception_operation_cancelled&) {
        throw;
    } catch (const std::exception& e) {
        waiting.failed(e.what());
        throw;
    }
}

void ObjectDB::catch_up_held(DBSession& session, held_readers& waiting)
{
    const auto release_one = [&waiting](TypeIndex* t) { waiting.release(t); };
    if (!_indices)
        return;
    std::vector<TypeIndex*> all;
    {
        std::shared_lock l(_indices_lock);
        for (const auto& [cls, index] : _indices->type_indices())
            all.push_back(index);
    }
    // Indices whose files were not trusted (missing, stale, damaged) are
    // rebuilt from the store as a whole; the others are brought up to date.
    std::set<TypeIndex*> broken;
    for (TypeIndex* t : all) {
        std::shared_lock l(t->lock());
        if (!t->good())
            broken.insert(t);
    }
    const std::uint64_t saved = _stored_at_open;
    const std::uint64_t mark = _cache->snapshot_txid();
    std::map<TypeIndex*, std::vector<obj_id>> by_index;
    if (saved < mark) {
        info("Rebuilding indices from transaction " + std::to_string(saved));
        // The index files were written as at the mark before the saved
        // number; every object a later transaction wrote is indexed again,
        // or taken out when it was deleted.
        std::vector<obj_id> ids = _cache->ids_changed_after(session, saved == 0 ? 0 : saved - 1);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        ids = without_own_objects(std::move(ids));
        info("Rebuilding indices: " + std::to_string(ids.size()) + " objects changed");

        // The objects by the type index of their class, so that each index
        // is done (and answers again) as early as it can be. An object an
        // index holds already is of that index's class or a subclass: the
        // deepest index holding it is its class's, found without reading it.
        // The others are read, the deleted ones too: a field index built
        // after the stored state holds objects its type index lacks. Those
        // of a class with no index are left out, as upkeep leaves them out.
        std::map<TypeIndex*, std::size_t> depth;
        for (TypeIndex* t : all)
            depth[t] = index_upkeep_lock::closure({t}).size();
        std::vector<obj_id> unknown;
        for (std::size_t from = 0; from < ids.size(); from += rebuild_slice) {
            session.check_cancel_flag();
            const std::size_t to = std::min(ids.size(), from + rebuild_slice);
            std::vector<TypeIndex*> deepest(to - from, nullptr);
            for (TypeIndex* t : all) {
                std::shared_lock l(t->lock());
                for (std::size_t i = from; i < to; ++i) {
                    TypeIndex*& d = deepest[i - from];
                    if ((!d || depth[d] < depth[t]) && t->ids().contains(ids[i]))
                        d = t;
                }
            }
            for (std::size_t i = from; i < to; ++i) {
                if (TypeIndex* d = deepest[i - from])
                    by_index[d].push_back(ids[i]);
                else
                    unknown.push_back(ids[i]);
            }
        }
        for (std::size_t from = 0; from < unknown.size(); from += rebuild_slice) {
            session.check_cancel_flag();
            const std::size_t to = std::min(unknown.size(), from + rebuild_slice);
            const std::vector<obj_id> slice(unknown.begin() + std::ptrdiff_t(from),
                                            unknown.begin() + std::ptrdiff_t(to));
            cache_read read(*_cache, session);
            for (const object_tx_details* e : _cache->read_oi(session, slice)) {
                const txinfo* newest = e ? e->newest() : nullptr;
                if (!newest)
                    continue;
                // A deleted version names the serializer of the last record.
                const srl_bin_node_class* s = find_serializer(newest->location.srl);
                if (TypeIndex* t = s ? type_index(s->class_id()) : nullptr)
                    by_index[t].push_back(e->id);
            }
        }
        info("Rebuilding indices: the objects are of " + std::to_string(by_index.size()) + " classes");
    }
    // An object whose indices are all rebuilt needs nothing more: the
    // rebuild indexes it as it is stored.
    std::erase_if(by_index, [&broken](const auto& entry) {
        const std::vector<TypeIndex*> through = index_upkeep_lock::closure({entry.first});
        return std::all_of(through.begin(), through.end(), [&broken](TypeIndex* t) { return broken.contains(t); });
    });

    // How many objects still go into (or out of) each index, its ancestors
    // included, and the rebuilds to come; an index nothing goes through
    // answers at once.
    std::map<TypeIndex*, std::size_t> pending;
    for (const auto& [t, list] : by_index)
        for (TypeIndex* each : index_upkeep_lock::closure({t}))
            pending[each] += list.size();
    for (TypeIndex* t : broken)
        pending[t] += 1;
    for (TypeIndex* t : waiting.held())
        if (!pending.contains(t))
            release_one(t);
    // A listing shows what is left of each index's work.
    const std::map<TypeIndex*, std::size_t> totals = pending;
    const auto progress = [&](TypeIndex* t) {
        t->held_progress(broken.contains(t) ? index_status::rebuilding : index_status::updating, totals.at(t),
                         totals.at(t) - pending[t]);
    };
    for (const auto& [t, n] : totals)
        progress(t);
    const auto done_with = [&](TypeIndex* t, std::size_t n) {
        pending[t] -= n;
        progress(t);
        if (pending[t] == 0)
            release_one(t);
    };

    if (!broken.empty()) {
        info("Found broken indices: ");
        for (TypeIndex* t : broken)
            info("  " + t->clsid().text());
        rebuild_type_indices(session, std::vector<TypeIndex*>(broken.begin(), broken.end()), true);
        for (TypeIndex* t : broken)
            done_with(t, 1);
    }
    if (by_index.empty()) {
        if (saved < mark)
            info("Rebuilding indices done.");
        return;
    }

    // Small classes first: they answer again soonest.
    std::vector<std::pair<TypeIndex*, std::vector<obj_id>>> order(std::make_move_iterator(by_index.begin()),
                                                                   std::make_move_iterator(by_index.end()));
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    std::size_t total = 0;
    for (const auto& [t, list] : order)
        total += list.size();
    info("Rebuilding for " + std::to_string(total) + " objects");
    std::size_t done = 0;
    // Indices whose upkeep failed on the way: rebuilt at the end, their
    // readers held until then.
    std::set<TypeIndex*> failed;
    for (const auto& [type, list] : order) {
        TypeIndex* const t = type; // a lambda may not capture a structured binding in every compiler
        const std::vector<TypeIndex*> through = index_upkeep_lock::closure({t});
        const auto failure = [&](const std::exception& e) {
            // A field index file whose inside is damaged: the indices that
            // failed are rebuilt once the others are done.
            if (Log::warning.active())
                Log::warning(LogEntry(fmt::format("Catching up the indices of {} failed: {}; they are rebuilt from "
                                                  "the store",
                                                  t->clsid().text(), e.what())));
            for (TypeIndex* each : through)
                failed.insert(each);
        };
        try {
            // The field index files may hold the pairs of these objects as
            // any version since the stored state had them (a field index
            // built later, an object changed before it went): all of them
            // go, in one walk of each field index, and the newest versions
            // are indexed again below. Upkeep meanwhile only adds the pairs
            // of newer versions and takes out those it replaces.
            session.check_cancel_flag();
            std::vector<obj_id> sorted = list;
            std::sort(sorted.begin(), sorted.end());
            index_upkeep_lock lock({t});
            t->erase_field_pairs(sorted);
        } catch (const exception_operation_cancelled&) {
            throw;
        } catch (const std::exception& e) {
            failure(e);
        }
        for (std::size_t from = 0; from < list.size(); from += rebuild_slice) {
            session.check_cancel_flag();
            const std::size_t to = std::min(list.size(), from + rebuild_slice);
            info("Rebuilding for object " + std::to_string(done + from) + " to " + std::to_string(done + to));
            try {
                reindex_slice(session, std::vector<obj_id>(list.begin() + std::ptrdiff_t(from),
                                                           list.begin() + std::ptrdiff_t(to)));
            } catch (const exception_operation_cancelled&) {
                throw;
            } catch (const std::exception& e) {
                failure(e);
            }
            for (TypeIndex* each : through)
                if (!failed.contains(each))
                    done_with(each, to - from);
        }
        done += list.size();
    }
    std::erase_if(failed, [](TypeIndex* t) {
        std::shared_lock l(t->lock());
        return t->good();
    });
    if (!failed.empty()) {
        rebuild_type_indices(session, std::vector<TypeIndex*>(failed.begin(), failed.end()), true);
        for (TypeIndex* t : failed)
            release_one(t);
    }
    info("Rebuilding indices done.");
}

void ObjectDB::catch_up_aside(std::vector<TypeIndex*> held)
{
    DBSession& session = *_catch_up_session;
    struct leave {
        ObjectDB& db;
        DBSession& session;
        ~leave()
        {
            db.free_session(session);
            db._catch_up_running.store(false);
        }
    } left{*this, session};
    try {
        try {
            read_index_files(session, held);
        } catch (const exception_operation_cancelled&) {
            for (TypeIndex* t : held)
                t->abandon_readers();
            throw;
        } catch (const std::exception& e) {
            for (TypeIndex* t : held)
                t->abandon_readers(e.what());
            throw;
        }
        rebuild_indices_from_last_stored(session, held);
        _caught_up.store(true);
        // Upkeep that failed on the way marked its index for a rebuild.
        rebuild_broken_indices(session);
        // What was rebuilt and caught up is stored at once: a crash from
        // here on finds the files trusted and catches up from the same
        // transaction again, rather than rebuilding them.
        if (!_catch_up_stop.load())
            store_index_state();
    } catch (const exception_operation_cancelled&) {
        info("Catching up the indices stopped; the next start goes on with it");
    } catch (const std::exception& e) {
        if (Log::error.active())
            Log::error(LogEntry(fmt::format("Catching up the indices failed: {}; the indices not done are rebuilt "
                                            "for the next query of their class (or at the next start)",
                                            e.what())));
    }
}

void ObjectDB::read_index_files(DBSession& session, std::vector<TypeIndex*>& held)
{
    // Smallest first: they answer again soonest.
    std::vector<std::pair<std::uint64_t, TypeIndex*>> order;
    for (TypeIndex* t : held) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(filepath(_index_host->typeindex_dir(), t->filename()).str(), ec);
        order.emplace_back(ec ? 0 : std::uint64_t(size), t);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool lagging = _stored_at_open < _cache->snapshot_txid();
    for (const auto& [size, t] : order) {
        session.check_cancel_flag();
        std::unique_lock l(t->lock());
        t->load_files_locked();
    }
    // With nothing to catch up, a base must hold every object of its
    // subclasses (files of one moment); one that does not is rebuilt.
    if (!lagging)
        distrust_incomplete_bases();
    // Trusted and with nothing to catch up: it answers at once.
    std::set<TypeIndex*> done;
    for (const auto& [size, t] : order) {
        bool good = false;
        {
            std::shared_lock l(t->lock());
            good = t->good();
        }
        if (good && !lagging) {
            t->release_readers();
            done.insert(t);
        }
    }
    std::erase_if(held, [&done](TypeIndex* t) { return done.contains(t); });
}

void ObjectDB::stop_catch_up()
{
    std::lock_guard l(_catch_up_join);
    _catch_up_stop.store(true);
    if (_catch_up_thread.joinable())
        _catch_up_thread.join();
}

void ObjectDB::wait_catch_up()
{
    std::lock_guard l(_catch_up_join);
    if (_catch_up_thread.joinable())
        _catch_up_thread.join();
}

namespace {

// The databases whose readers' gate the thread holds (shared, or exclusively
// while it rebuilds all indices).
thread_local std::vector<const ObjectDB*> gates_held;

bool holds_gate(const ObjectDB& db)
{
    return std::find(gates_held.begin(), gates_held.end(), &db) != gates_held.end();
}

// How long a rebuild waits for the readers' gate between looks at its
// request's interrupt.
constexpr std::chrono::milliseconds gate_wait{100};

} // namespace

ObjectDB::index_readers::index_readers(const ObjectDB& db)
{
    if (holds_gate(db))
        return;
    db._readers_gate.lock_shared();
    gates_held.push_back(&db);
    _held = &db;
}

ObjectDB::index_readers::~index_readers()
{
    if (!_held)
        return;
    gates_held.erase(std::find(gates_held.begin(), gates_held.end(), _held));
    _held->_readers_gate.unlock_shared();
}

void ObjectDB::rebuild_all_indices(DBSession& session, bool interruptible)
{
    info("Rebuilding indices");
    // Readers wait from here until every index is whole again; a thread
    // reading already (a nested call) cannot wait for itself.
    std::unique_lock gate(_readers_gate, std::defer_lock);
    if (!holds_gate(*this)) {
        if (interruptible) {
            while (!gate.try_lock_for(gate_wait))
                session.check_cancel_flag();
        } else {
            gate.lock();
        }
    }
    struct held {
        const ObjectDB* db;
        bool pushed;
        ~held()
        {
            if (pushed)
                gates_held.pop_back();
        }
    } hold{this, gate.owns_lock()};
    if (hold.pushed)
        gates_held.push_back(this);
    if (interruptible)
        session.check_cancel_flag();

    std::vector<TypeIndex*> all;
    {
        std::shared_lock l(_indices_lock);
        if (!_indices)
            return;
        for (const auto& [cls, index] : _indices->type_indices())
            all.push_back(index);
    }
    rebuild_type_indices(session, all, interruptible);
    info("Rebuilding indices...done");
    // Stored at once: a crash from here on keeps the new indices.
    store_index_state();
}

void ObjectDB::rebuild_type_indices(DBSession& session, const std::vector<TypeIndex*>& which, bool interruptible)
{
    if (which.empty())
        return;
    // While one runs, the index state is stored as lagging (store_index_state).
    struct running {
        std::atomic<int>& count;
        explicit running(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
        ~running() { count.fetch_sub(1); }
    } counted{_rebuilds};
    const std::set<TypeIndex*> wanted(which.begin(), which.end());
    // Aside: new ids and sets from every object at one snapshot, while the
    // old indices keep answering upkeep.
    std::map<TypeIndex*, TypeIndex::id_set> fresh;
    std::map<TypeIndex*, std::vector<srl_bin_node_class*>> serializers;
    std::map<TypeIndex*, std::map<FieldIndex*, FIxSetBase*>> sets;
    struct unused_sets {
        std::mutex& catalogue;
        std::map<TypeIndex*, std::map<FieldIndex*, FIxSetBase*>>& sets;
        ~unused_sets()
        {
            if (sets.empty())
                return;
            std::lock_guard l(catalogue);
            for (auto& [t, of] : sets)
                for (auto& [fi, set] : of)
                    fi->discard_set(set);
        }
    } discard{_catalogue_mutex, sets};
    std::uint64_t snapshot = 0;
    {
        cache_read read(*_cache, session);
        snapshot = session.read_txid.load();
        info("Rebuilding indices..fetching object ids");
        std::vector<obj_id> ids;
        ids.reserve(_cache->object_count());
        _cache->all_objids(std::back_inserter(ids));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        ids = without_own_objects(std::move(ids));
        info("Rebuilding indices..fetching object ids...done, starting rebuild for " + std::to_string(ids.size()) +
             " objects");
        for (std::size_t from = 0; from < ids.size(); from += rebuild_slice) {
            if (interruptible)
                session.check_cancel_flag();
            const std::size_t to = std::min(ids.size(), from + rebuild_slice);
            const std::vector<obj_id> slice(ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(to));
            for (object_tx_details* e : _cache->read_stored(session, slice)) {
                const txinfo* v = e->visible(snapshot);
                if (!v || v->location.deleted())
                    continue;
                srl_bin_node_class* s = find_serializer(v->location.srl);
                TypeIndex* t = s ? type_index(s->class_id()) : nullptr;
                if (!t)
                    continue;
                for (TypeIndex* each : index_upkeep_lock::closure({t})) {
                    if (!wanted.contains(each))
                        continue;
                    fresh[each].insert(e->id);
                    serializers[each].push_back(s);
                }
            }
            // A listing of an index held meanwhile shows how far it got.
            for (TypeIndex* t : which)
                t->held_progress(index_status::rebuilding, ids.size(), to);
        }
        for (auto& [t, list] : serializers) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
        for (TypeIndex* t : which) {
            std::vector<FieldIndex*> fields;
            {
                std::shared_lock l(t->lock());
                for (const auto& [name, fi] : t->field_indices())
                    fields.push_back(fi);
            }
            if (fields.empty())
                continue;
            const TypeIndex::id_set& of = fresh[t];
            const std::vector<obj_id> members(of.begin(), of.end());
            for (FieldIndex* fi : fields) {
                info("Rebuilding " + fi->fieldname().text());
                sets[t][fi] = fi->build_aside(session, members);
            }
        }
    }

    // In place, with no upkeep running; what was committed after the
    // snapshot went into the old indices and is indexed again below.
    std::uint64_t applied = 0;
    {
        // The old sets leave the database's client: its mutex first, as
        // always before a type index lock.
        std::lock_guard catalogue(_catalogue_mutex);
        index_upkeep_lock locked(which);
        for (TypeIndex* t : which) {
            std::vector<srl_bin_node_class*> none;
            auto found = serializers.find(t);
            auto of = sets.find(t);
            std::map<FieldIndex*, FIxSetBase*> no_sets;
            t->replace_contents_locked(std::move(fresh[t]), found == serializers.end() ? none : found->second,
                                       of == sets.end() ? no_sets : of->second);
        }
        for (TypeIndex* t : locked.held())
            applied = std::max(applied, t->applied_txid());
    }
    if (applied > snapshot) {
        _cache->wait_snapshot(applied);
        std::vector<obj_id> later = _cache->ids_changed_after(session, snapshot);
        info("Rebuilding indices..indexing again " + std::to_string(later.size()) + " objects changed meanwhile");
        reindex(session, without_own_objects(std::move(later)));
    }
}

void ObjectDB::rebuild_broken_indices(DBSession& session)
{
    std::vector<TypeIndex*> broken;
    {
        std::shared_lock l(_indices_lock);
        if (!_indices)
            return;
        for (const auto& [cls, index] : _indices->type_indices()) {
            std::shared_lock il(index->lock());
            if (!index->good())
                broken.push_back(index);
        }
    }
    if (broken.empty())
        return;
    info("Found broken indices: ");
    for (TypeIndex* index : broken)
        info("  " + index->clsid().text());
    // Readers of these wait until they are whole; the others answer.
    for (TypeIndex* t : broken)
        t->hold_readers();
    held_readers waiting(broken.begin(), broken.end());
    try {
        rebuild_type_indices(session, broken, true);
    } catch (const exception_operation_cancelled&) {
        throw;
    } catch (const std::exception& e) {
        waiting.failed(e.what());
        throw;
    }
}

void ObjectDB::repair_index(DBSession& session, TypeIndex& index)
{
    std::unique_lock repairing(_repair_mutex, std::defer_lock);
    while (!repairing.try_lock_for(gate_wait))
        session.check_cancel_flag();
    bool abandoned = false;
    {
        std::shared_lock l(index.lock());
        // Repaired meanwhile, or held by a catch-up that is still at work.
        if (!index.needs_repair())
            return;
        abandoned = index.catch_up_abandoned();
    }
    if (!abandoned && !index.wait_caught_up(std::chrono::milliseconds(0)))
        return;
    const std::string before = index.catch_up_failure();
    info(fmt::format("Rebuilding the indices of {} for a reader{}", index.clsid().text(),
                     before.empty() ? std::string() : " (they could not be brought up to date: " + before + ")"));
    // Its other readers wait for the rebuild.
    index.hold_readers();
    index.held_progress(index_status::rebuilding, 0, 0);
    try {
        rebuild_type_indices(session, {&index}, true);
    } catch (const exception_operation_cancelled&) {
        // Left as it was, for the next reader.
        if (abandoned)
            index.abandon_readers(before.empty() ? "its rebuild was interrupted" : before);
        else
            index.release_readers();
        throw;
    } catch (const std::exception& e) {
        index.abandon_readers(e.what());
        if (Log::warning.active())
            Log::warning(LogEntry(fmt::format("The indices of {} could not be rebuilt: {}; the next query of the class "
                                              "tries again",
                                              index.clsid().text(), e.what())));
        throw exception_typeindex_init_error(fmt::format("The indices of {} could not be rebuilt ({}); the next "
                                                         "query of the class tries again",
                                                         index.clsid().text(), e.what()),
                                             index.clsid(), filepath(_index_host->typeindex_dir(), index.filename()));
    }
    index.release_readers();
    // Once no index waits for the catch-up that failed, every index holds
    // every transaction again.
    if (!_catch_up_running.load()) {
        bool all = true;
        std::shared_lock l(_indices_lock);
        for (const auto& [cls, t] : _indices->type_indices())
            all = all && t->wait_caught_up(std::chrono::milliseconds(0));
        if (all)
            _caught_up.store(true);
    }
    store_index_state();
}

void ObjectDB::store_index_state()
{
    std::lock_guard catalogue(_catalogue_mutex);
    if (!_indices || !_dom_interface || !_dom_interface->dom())
        return;
    store_catalogue(index_state_at());
}

TransactionId ObjectDB::index_state_at() const
{
    // Stored as lagging from the transaction it was stored at before: the
    // files then hold at least every transaction up to it, and the next
    // start indexes again what came after, whatever upkeep did meanwhile.
    // Once caught up, and with no rebuild half done, it is stored as at the
    // snapshot mark read first: a transaction's upkeep runs before the mark
    // passes it, so every file written after holds all transactions up to
    // the mark (a rebuild that starts meanwhile builds from a later one).
    const TransactionId saved = _indices->txid();
    const std::uint64_t mark = _cache->snapshot_txid();
    const bool whole = _caught_up.load() && _rebuilds.load() == 0 && mark + 1 > std::uint64_t(saved);
    return whole ? TransactionId(mark + 1) : saved;
}

void ObjectDB::store_catalogue(TransactionId at)
{
    const TransactionId saved = _indices->txid();
    _indices->pre_externalize(*this, at);
    try {
        _dom_interface->dom()->commit(obj_ref(&Indices::kmv_class, _indices));
    } catch (const std::exception& e) {
        // A full disk or a file at its size limit: the state stored before
        // stays, and the next start indexes every later transaction again
        // (and rebuilds what it no longer finds). The server goes on.
        if (Log::error.active())
            Log::error(LogEntry(fmt::format("Index state not stored ({}): the next start indexes again from "
                                            "transaction {}",
                                            e.what(), std::uint64_t(saved))));
    }
    _indices->post_externalize();
}

} // namespace trel
