#pragma once
// Support for the crash-safety tests: a database as the database object
// keeps it (the object store, one field index over a number whose set is
// kept up to date on every commit and delete, and its state saved as an
// object of the store), opened again after a crash with the index loaded,
// caught up or rebuilt; the objects a scenario expects; and the fault layer
// installed for as long as a scope lives.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_file_io.h"
#include "rfx/objects/default_object_model.h"
#include "index/FIxSet.h"
#include "index/FIxSetFactory.h"
#include "index/FieldIndex.h"
#include "store/LockFreeIndex.h"
#include "store/tests/cache_test_support.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace crashtest {

// The stored class; the field index is over its number.
struct point {
    int number = 0;
    std::int64_t pad = 0;
    static void kmv_class_init(trel::cls<point>& c)
    {
        c.member(&point::number, "number");
        c.member(&point::pad, "pad");
    }
    static inline trel::cls<point> kmv_class{"crashtest::point"};
};

} // namespace crashtest

namespace trel::testkit {

// The object holding the saved index state: the number of the transaction
// the set covers, then the set as the database stores it.
constexpr std::uint64_t index_state_id = 0x7000000000000001ULL;
inline const obj_id index_file_id{0x00000000000fee01ULL};

inline srl_bin_node_class* point_serializer()
{
    return srl_bin_reg::instance().get_srl(cls_reg::get_cls<crashtest::point>());
}

// The stored record of a point.
inline std::string point_record(std::uint64_t id, std::int32_t version, int number)
{
    crashtest::point p;
    p.number = number;
    p.pad = std::int64_t(id) * 1000 + version;
    default_object_model model;
    std::ostringstream os;
    srl_bin writer(model);
    writer.externalize_object(os, obj_ref(&cls_reg::get_cls<crashtest::point>(), &p),
                              object_meta(obj_id(id), obj_version(version)));
    return os.str();
}

// A record whose body is the given bytes.
inline std::string raw_record(std::uint64_t id, std::int32_t version, const std::string& body)
{
    stored_record_parts p;
    p.id = id;
    p.version = version;
    p.body = body.size();
    std::string r = stored_record_bytes(p);
    r.replace(96, body.size(), body);
    return r;
}

inline std::uint64_t u64_at(const std::string& b, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

// Keeps the field index up to date after every commit and delete, as the
// database object does under its mutex.
class indexed_db : public ObjectDB {
public:
    void update_indices(unsigned long, const std::vector<object_tx_details*>& entries) override
    {
        std::lock_guard l(m);
        if (!set)
            return;
        for (object_tx_details* e : entries)
            if (e->id.value() != index_state_id)
                set->insert(cache->data(), point_serializer(), e, true);
    }
    void indices_erase(unsigned long, const std::vector<object_tx_details*>& entries) override
    {
        std::lock_guard l(m);
        if (!set)
            return;
        for (object_tx_details* e : entries)
            if (e->id.value() != index_state_id)
                set->erase(e);
    }
    std::mutex m;
    FIxSet<int>* set = nullptr;
    DBCache* cache = nullptr;
};

// The objects of a database: each id's stored record, or empty when deleted.
using object_state = std::map<std::uint64_t, std::string>;

// How the index came back when the database was opened.
enum class index_open { none, loaded, rebuilt };

class crash_db {
public:
    explicit crash_db(const directory& dir) : _dir(dir) {}
    ~crash_db() { close(); }

    const directory& dir() const { return _dir; }
    DBCache& cache() { return *_cache; }
    FIxSet<int>* set() { return _set.get(); }

    void open()
    {
        _cache = std::make_unique<DBCache>(_db, _dir, _model, 1 << 26);
        _db.cache = _cache.get();
        _cache->insert_session(_s);
        _state_version = _cache->newest_stored(obj_id(index_state_id)) ? version_of(index_state_id) : 0;
    }

    // Closes the set (writing back what it holds) and the store.
    void close()
    {
        {
            std::lock_guard l(_db.m);
            _db.set = nullptr;
        }
        _set.reset();
        if (_cache) {
            _cache->erase_session(_s);
            _cache.reset();
        }
        _db.cache = nullptr;
    }

    void commit(const std::vector<std::pair<std::uint64_t, std::string>>& records)
    {
        std::vector<std::uint64_t> ids;
        std::vector<std::string> bytes;
        for (const auto& [id, r] : records) {
            ids.push_back(id);
            bytes.push_back(r);
        }
        commit_records(*_cache, _s, ids, bytes);
    }
    void erase(const std::vector<std::uint64_t>& ids) { erase_ids(*_cache, _s, ids); }
    // A commit through another session (one per thread).
    void commit_as(DBSession& s, const std::vector<std::pair<std::uint64_t, std::string>>& records)
    {
        std::vector<std::uint64_t> ids;
        std::vector<std::string> bytes;
        for (const auto& [id, r] : records) {
            ids.push_back(id);
            bytes.push_back(r);
        }
        commit_records(*_cache, s, ids, bytes);
    }
    std::unique_ptr<DBCache>& cache_holder() { return _cache; }

    // Makes the field index: its file, a bulk load of every stored point,
    // and the saved state.
    void create_index()
    {
        auto set = std::make_unique<FIxSet<int>>();
        set->field_index(&_owner);
        set->create(_dir, index_file_id);
        set->load(_dir);
        bulk_load(*set);
        {
            std::lock_guard l(_db.m);
            _set = std::move(set);
            _db.set = _set.get();
        }
        save_state();
    }

    // Flushes the set and stores the transaction it covers with it.
    void save_state()
    {
        std::string body(8, '\0');
        {
            std::lock_guard l(_db.m);
            _set->flush();
            // Every transaction up to the mark has had its upkeep.
            stored_put(body, 0, _cache->snapshot_txid());
            _set->field_index(nullptr);
            std::ostringstream os;
            srl_bin s;
            s.externalize_graph(os, cls_reg::get_cls<FIxSet<int>>(), _set.get());
            _set->field_index(&_owner);
            body += os.str();
        }
        commit({{index_state_id, raw_record(index_state_id, ++_state_version, body)}});
    }

    // Opens the database again: the store, then the index from its saved
    // state, caught up with the transactions after it when its file is
    // good, rebuilt from the store when not.
    index_open reopen()
    {
        close();
        open();
        const std::optional<DBStorageFile::inmem_entry> e = _cache->newest_stored(obj_id(index_state_id));
        if (!e || (e->flags & 1))
            return index_open::none;
        const std::string record = read_raw(index_state_id);
        const std::size_t body = std::size_t(u64_at(record, 28));
        const std::uint64_t covered = u64_at(record, body);
        std::istringstream graph(record.substr(body + 8, record.size() - body - 8 - 4));
        void* out = nullptr;
        // A process that has not written a set yet knows no serializer of it.
        srl_bin_reg::instance().get_srl(cls_reg::get_cls<FIxSet<int>>());
        srl_bin r;
        r.internalize_graph(graph, cls_reg::get_cls<FIxSetBase>(), &out);
        std::unique_ptr<FIxSetBase> base(static_cast<FIxSetBase*>(out));
        auto* typed = dynamic_cast<FIxSet<int>*>(base.get());
        if (!typed)
            throw std::runtime_error("the saved index state holds no set of int");
        base.release();
        std::unique_ptr<FIxSet<int>> set(typed);
        set->field_index(&_owner);
        index_open how = index_open::loaded;
        try {
            set->load(_dir);
        } catch (const std::exception&) {
            // A file the tree cannot even read: made anew.
            set->create(_dir, index_file_id);
            set->load(_dir);
            how = index_open::rebuilt;
        }
        if (how == index_open::loaded && set->good()) {
            catch_up(*set, covered);
        } else {
            if (how == index_open::loaded)
                set->clear();
            bulk_load(*set);
            how = index_open::rebuilt;
        }
        std::lock_guard l(_db.m);
        _set = std::move(set);
        _db.set = _set.get();
        return how;
    }

    // The pairs of the set, and of a set built afresh from the store.
    std::vector<std::pair<int, obj_id>> pairs() const { return pairs_of(*_set); }
    std::vector<std::pair<int, obj_id>> rebuilt_pairs(const directory& scratch)
    {
        FIxSet<int> fresh;
        fresh.field_index(&_owner);
        fresh.create(scratch, index_file_id);
        fresh.load(scratch);
        bulk_load(fresh);
        return pairs_of(fresh);
    }

    // Every object of the store but the index state, as a reader sees it now.
    object_state objects()
    {
        object_state out;
        std::vector<obj_id> ids;
        _cache->all_objids(std::back_inserter(ids));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const obj_id& id : ids) {
            if (id.value() == index_state_id)
                continue;
            std::vector<object_tx_details*> e;
            try {
                e = live_entries({id});
            } catch (const exception_unknown_objects&) {
                continue; // an entry a failed commit made, without versions
            }
            const txinfo* v = e.front()->newest();
            if (v != nullptr)
                out[id.value()] = (v->location.flags & 1) ? std::string() : read_raw(id.value());
        }
        return out;
    }

private:
    static std::vector<std::pair<int, obj_id>> pairs_of(const FIxSet<int>& set)
    {
        std::vector<std::pair<int, obj_id>> out;
        for (auto it = set.tree()->begin(), e = set.tree()->end(); !(it == e); ++it)
            out.push_back(*it);
        return out;
    }

    std::string read_raw(std::uint64_t id)
    {
        std::vector<sent_record> r = read_records(*_cache, _s, {id});
        return r.empty() ? std::string() : r.front().bytes;
    }
    std::int32_t version_of(std::uint64_t id)
    {
        std::vector<sent_record> r = read_records(*_cache, _s, {id});
        return r.empty() ? 0 : r.front().version;
    }

    // The live points of the store with their entries.
    std::vector<object_tx_details*> live_entries(const std::vector<obj_id>& ids)
    {
        _cache->reader_entry(_s);
        std::vector<object_tx_details*> entries;
        try {
            entries = _cache->read_oi(_s, ids);
        } catch (...) {
            _cache->reader_exit(_s);
            throw;
        }
        _cache->reader_exit(_s);
        return entries;
    }

    void bulk_load(FIxSet<int>& set)
    {
        std::vector<obj_id> ids;
        for (const auto& [id, bytes] : objects())
            if (!bytes.empty())
                ids.emplace_back(id);
        std::vector<object_tx_details*> entries = live_entries(ids);
        std::size_t next = 0;
        const char* data = _cache->data();
        set.bulk_load(_dir, entries.size(),
                      [&](std::vector<FIxSetBase::feed_item>& out, unsigned long n) -> unsigned long {
                          unsigned long k = 0;
                          for (; k < n && next < entries.size(); ++k)
                              out.emplace_back(data, point_serializer(), entries[next++]);
                          return k;
                      });
    }

    // The objects of the transactions after covered go through the upkeep again.
    void catch_up(FIxSet<int>& set, std::uint64_t covered)
    {
        std::vector<obj_id> all;
        _cache->all_objids(std::back_inserter(all));
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        std::vector<obj_id> later;
        for (const obj_id& id : all)
            if (const auto e = _cache->newest_stored(id); id.value() != index_state_id && e && e->txid > covered)
                later.push_back(id);
        for (object_tx_details* e : live_entries(later)) {
            const txinfo* v = e->newest();
            // The set may hold the pairs of a version older than the last
            // record the deletion names: the object's pairs are found by a walk.
            if (v->location.flags & 1)
                set.erase_record(e->id, nullptr);
            else
                set.insert(_cache->data(), point_serializer(), e, true);
        }
    }

    directory _dir;
    default_object_model _model;
    indexed_db _db;
    std::unique_ptr<DBCache> _cache;
    DBSession _s;
    FieldIndex _owner{fix_field_class_id<int>(), "number"};
    std::unique_ptr<FIxSet<int>> _set;
    std::int32_t _state_version = 0;
};

// The fault layer over a directory, installed while the scope lives.
class fault_scope {
public:
    explicit fault_scope(const directory& root) : layer(root) { _previous = file_io::install(&layer); }
    ~fault_scope() { uninstall(); }
    void uninstall()
    {
        if (_previous)
            file_io::install(_previous);
        _previous = nullptr;
    }
    fault_file_io layer;

private:
    file_io* _previous = nullptr;
};

} // namespace trel::testkit
