// Loading a database's configuration and storing its type index catalogue.

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "index/FIxSetBase.h"
#include "index/FieldIndex.h"
#include "store/LockFreeIndex.h"
#include "index/TypeIndex.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/ObjectDB_IndexHost.h"
#include "database/ObjectDB_config.h"
#include "database/local_odb.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

void load_trace(const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntry(text));
}

void load_info(const std::string& text)
{
    if (Log::info.active())
        Log::info(LogEntry(text));
}

// Clears the flag however load ends.
class loading_flag {
public:
    explicit loading_flag(std::atomic<bool>& flag) : _flag(flag) { _flag.store(true); }
    ~loading_flag() { _flag.store(false); }
    loading_flag(const loading_flag&) = delete;
    loading_flag& operator=(const loading_flag&) = delete;

private:
    std::atomic<bool>& _flag;
};

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Index files nothing refers to: those of a field index whose build was cut
// off by a kill (it was never stored, so no drop can reach it), the run files
// of bulk loads and the temporary files of type index writes, all of which
// only a running build or write uses, and type index files of catalogues
// never stored. Called once the catalogue is read, before any session runs.
// Field index files are kept should any stored set be missing: its file
// cannot be told apart then.
void remove_unused_index_files(const ObjectDB::Indices& indices, const directory& dir)
{
    std::set<std::string> used;
    bool every_set_known = true;
    for (const auto& [cls, t] : indices.type_indices()) {
        used.insert(t->filename());
        for (const auto& [name, f] : t->field_indices()) {
            if (f->set())
                used.insert(f->set()->filename());
            else
                every_set_known = false;
        }
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir.str(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool unused = ends_with(name, ".sort_area") || ends_with(name, TypeIndex::typeindex_file_suffix + "_temp") ||
                            (ends_with(name, TypeIndex::typeindex_file_suffix) && !used.contains(name)) ||
                            (every_set_known && ends_with(name, FIxSetBase::fieldindex_file_suffix) &&
                             !used.contains(name));
        std::error_code kind;
        if (!unused || !it->is_regular_file(kind))
            continue;
        std::error_code gone;
        std::filesystem::remove(it->path(), gone);
        if (gone) {
            if (Log::warning.active())
                Log::warning(LogEntry("Unused index file " + it->path().string() + " not removed: " + gone.message()));
        } else {
            load_info("Removed unused index file " + it->path().string());
        }
    }
}

std::string address_text(const void* p)
{
    std::ostringstream text;
    text << p;
    return text.str();
}

} // namespace

bool ObjectDB::load(DBSession& session, catch_up how)
{
    {
        // The rebuilds below run without it: they commit nothing.
        std::lock_guard catalogue(_catalogue_mutex);
        loading_flag loading(_loading);
        load_trace("ObjectDB|loading database");
        _dom_interface->connect(*this);
        load_trace("ObjectDB|Looking for ObjectDB::ODBConfig " + static_cast<std::string>(_odbconfig_object_id) +
                   " default: " + static_cast<std::string>(_default_odbconfig_object_id));
        local_odb& dom = *_dom_interface->dom();
        obj_ref found;
        try {
            obj_ref target(&ODBConfig::kmv_class, nullptr);
            found = dom.request(target, _odbconfig_object_id);
        } catch (const exception_unknown_objects&) {
            load_trace("ObjectDB|ODBConfig not found, creating new");
            _odbconfig = new ODBConfig(0);
            const obj_ref root(&ODBConfig::kmv_class, _odbconfig);
            dom.setid(root, _odbconfig_object_id);
            // Nothing to catch up with: the new catalogue is stamped with
            // the transaction that stores it.
            _odbconfig->indices()->pre_externalize(*this, TransactionId(_cache->snapshot_txid() + 1));
            dom.commit(root);
        }
        if (!_odbconfig) {
            _odbconfig = found;
            if (!_odbconfig)
                throw std::runtime_error("ObjectDB: no configuration under the id " +
                                         static_cast<std::string>(_odbconfig_object_id));
        }

        load_trace("ObjectDB|requesting object types");
        _object_types = _odbconfig->object_types();
        load_trace("ObjectDB|requesting object types: " + address_text(_object_types));
        load_trace("ObjectDB|requesting indices");
        _indices = _odbconfig->indices();
        load_trace("ObjectDB|requesting indices: " + address_text(_indices));
        load_trace("ObjectDB|requesting ex index");
        _ex_index = _odbconfig->ex_index();
        load_trace("ObjectDB|requesting ex index: " + address_text(_ex_index));
        // Only damaged stored data lacks one of the three; the database
        // cannot work without them.
        if (!_object_types || !_indices || !_ex_index)
            throw std::runtime_error("ObjectDB: the stored configuration lacks its class catalogue, type index "
                                     "catalogue or name index");
        if (Log::trace.active()) {
            std::string names;
            for (const auto& [name, id] : _ex_index->name_mapping())
                names += name.text() + ": " + static_cast<std::string>(id) + "\n";
            Log::trace(LogEntry(names));
        }
        _index_host = std::make_unique<IndexHostImpl>(*this);
        // A stop while the catalogue was read ends the open here.
        session.check_cancel_flag();
        load_trace("ObjectDB|sort indices");
        // Aside, the files are read by the catch-up's thread: a large index
        // holds up neither the open nor the classes it does not concern.
        _indices->post_internalize(*this, how == catch_up::in_load);
        // After an unclean stop the files may be a transaction apart, which
        // the catch-up mends. Aside, the catch-up checks once it read them.
        if (how == catch_up::in_load && !(_indices->txid() < _cache->snapshot_txid()))
            distrust_incomplete_bases();
        load_trace("ObjectDB|sort indices done");
        remove_unused_index_files(*_indices, _index_host->fieldindex_dir());
        if (_index_host->typeindex_dir().str() != _index_host->fieldindex_dir().str())
            remove_unused_index_files(*_indices, _index_host->typeindex_dir());
    }
    load_trace("ObjectDB|loading database done");
    load_info("Database: " + (_definition ? _definition->id().text() : std::string("<>")));
    load_info(catalogue_listing());
    // The store reads only for sessions registered with the database; one
    // connecting to it is registered only once it opened, so the rebuilds
    // then read through the database's own session.
    DBSession& reader = has_session(session) ? session : _dom_interface->session();
    _stored_at_open = _indices->txid();
    const bool lagging = _stored_at_open < _cache->snapshot_txid();
    std::vector<TypeIndex*> all;
    {
        std::shared_lock l(_indices_lock);
        for (const auto& [cls, index] : _indices->type_indices())
            all.push_back(index);
    }
    if (how == catch_up::in_load || all.empty()) {
        // Within load: asked so, or with nothing to do.
        _caught_up.store(!lagging);
        rebuild_indices_from_last_stored(reader);
        _caught_up.store(true);
        rebuild_broken_indices(reader);
    } else {
        // Aside: the files are read there, indices whose files are not
        // trusted rebuilt and lagging ones caught up; the database opens at
        // once, and only readers of the indices not done yet wait.
        start_catch_up(std::move(all));
    }
    load_info(catalogue_listing());
    return true;
}

void ObjectDB::distrust_incomplete_bases()
{
    std::vector<std::pair<TypeIndex*, TypeIndex*>> lacking;
    {
        std::shared_lock graph(_indices_lock);
        for (const auto& [cls, index] : _indices->type_indices()) {
            std::shared_lock l(index->lock());
            if (!index->good())
                continue;
            for (TypeIndex* p : index->parents()) {
                if (p == index)
                    continue;
                std::shared_lock pl(p->lock());
                if (!p->good())
                    continue;
                const TypeIndex::id_set& held = p->ids();
                if (!std::all_of(index->ids().begin(), index->ids().end(),
                                 [&held](const obj_id& id) { return held.contains(id); }))
                    lacking.emplace_back(p, index);
            }
        }
    }
    for (const auto& [base, sub] : lacking) {
        if (!base->good())
            continue;
        if (Log::warning.active())
            Log::warning(LogEntry("Type index " + base->clsid().text() + " lacks objects of its subclass " +
                                  sub->clsid().text() + "; it is rebuilt from the store"));
        base->distrust();
    }
}

void ObjectDB::start_catch_up(std::vector<TypeIndex*> held)
{
    _caught_up.store(false);
    _catch_up_stop.store(false);
    _catch_up_running.store(true);
    _catch_up_session = std::make_unique<DBSession>();
    _catch_up_session->stop_flag(&_catch_up_stop);
    alloc_session(*_catch_up_session);
    for (TypeIndex* t : held)
        t->hold_readers();
    try {
        _catch_up_thread = std::thread([this, held] { catch_up_aside(held); });
    } catch (...) {
        for (TypeIndex* t : held)
            t->release_readers();
        free_session(*_catch_up_session);
        _catch_up_running.store(false);
        throw;
    }
}

std::string ObjectDB::catalogue_listing() const
{
    std::string text;
    std::shared_lock l(_indices_lock);
    for (const auto& entry : _indices->type_indices())
        text += ti2str(entry);
    return text;
}

void ObjectDB::tidy()
{
    stop_catch_up();
    std::lock_guard catalogue(_catalogue_mutex);
    const std::uint64_t mark = _cache->snapshot_txid();
    // Indices a catch-up did not finish are stored as lagging where they
    // did before, so the next start catches them up again.
    const TransactionId at = index_state_at();
    load_info(std::uint64_t(at) == mark + 1 ? "Storing index as at txid = " + std::to_string(mark)
                                            : "Storing index as lagging from txid = " + std::to_string(std::uint64_t(at)));
    store_catalogue(at);
    const std::size_t in_use = clients();
    if (in_use > 0)
        load_trace("ObjectDB::shut_down(): allocated client indices not empty: " + std::to_string(in_use));
}

void ObjectDB::release_configuration()
{
    // The configuration objects belong to the own client's model; they and
    // the references between them go while that model still lives.
    std::lock_guard catalogue(_catalogue_mutex);
    local_odb* own = _dom_interface->dom();
    // A field index destroys its set itself, and an index its option
    // values: the client forgets them.
    const auto forget_options = [own](const DBItemBase& item) {
        for (const auto& [key, o] : item.options())
            if (o.value())
                own->forget(obj_ref(option_value::kmv_class, const_cast<option_value*>(o.value())).get_concrete_ref());
    };
    if (_indices && own)
        for (const auto& [cls, t] : _indices->type_indices()) {
            forget_options(*t);
            for (const auto& [name, f] : t->field_indices()) {
                forget_options(*f);
                if (f->set())
                    own->forget(obj_ref(&cls_reg::get_cls<FIxSetBase>(), f->set()));
            }
        }
    {
        std::unique_lock l(_indices_lock);
        _indices = nullptr;
    }
    _odbconfig = nullptr;
    ObjectTypes* types = _object_types;
    _object_types = nullptr;
    _ex_index = nullptr;
    _index_host.reset();
    local_odb* dom = _dom_interface->dom();
    if (!dom)
        return;
    // The class catalogue owns the serializers of its registry and its
    // descriptions, which the client lists as objects of their own: it
    // forgets them, and the catalogue destroys them once.
    if (types)
        dom->rmobj_r(obj_ref(&ObjectTypes::kmv_class, types));
    dom->objectmodel().free_all();
    delete types;
}

} // namespace trel
