#pragma once
// Member definitions of FIxSet<T>; included only by the files that
// instantiate the sets (FIxSet_*.cpp).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "platform/file_io.h"
#include "rfx/descriptors/cls_pointer.h"
#include "index/FIxKeyCast.h"
#include "index/FIxMergeSort.h"
#include "index/FIxPattern.h"
#include "index/FIxSet.h"
#include "index/FieldIndex.h"
#include "index/IndexFileChecks.h"
#include "index/IndexHost.h"
#include "store/object_tx_details.h"

namespace trel {

template <class T>
cls<FIxSet<T>> FIxSet<T>::kmv_class{fix_key<T>::set_class_id};

template <class T>
void FIxSet<T>::kmv_class_init(cls<FIxSet<T>>& c)
{
    c.template base<FIxSetBase>();
    c.member(&FIxSet<T>::_file_id, "_file_id");
    c.member(&FIxSet<T>::_index_tx, "_index_tx");
}

template <class T>
FIxSet<T>::FIxSet() = default;

template <class T>
FIxSet<T>::~FIxSet()
{
    if (_tree && !_tree->read_only()) {
        try {
            // The tree has its binding: given when its file was trusted or
            // made, and at every write since (the owner may be gone now).
            if (_tree->has_changes())
                _tree->swapout_all();
        } catch (const std::exception& e) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Field index file {} not written back: {}", filename(), e.what())));
        }
    }
    _tree.reset();
    _file.reset();
}

// ---- the file ----

template <class T>
std::string FIxSet<T>::filename() const
{
    return static_cast<std::string>(_file_id) + fieldindex_file_suffix;
}

template <class T>
std::uint64_t FIxSet<T>::binding() const
{
    const FieldIndex* owner = field_index();
    const IndexHost* host = owner ? owner->host() : nullptr;
    return index_file_binding(host ? host->database_identity() : 0, _file_id,
                              {indexed_field().text(), indexed_type().text()});
}

template <class T>
void FIxSet<T>::create(const directory& dir, const obj_id& file_id)
{
    _file_id = file_id;
    const filepath path(dir, filename());
    file_io& io = file_io::current();
    const int fd = io.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw exception_fieldindex_init_error(std::string("Field index file cannot be created: ") + std::strerror(errno),
                                              indexed_field().text(), path);
    io.close(fd);
    try {
        dir.sync();
    } catch (const std::exception& e) {
        throw exception_fieldindex_init_error(std::string("Field index file cannot be created: ") + e.what(),
                                              indexed_field().text(), path);
    }
    updated(true);
}

template <class T>
void FIxSet<T>::load(const directory& dir)
{
    _good = false;
    const std::string field = indexed_field().text();
    const filepath folder = dir.path();
    if (!folder.exists())
        throw exception_fieldindex_init_error("Field index containing folder does not exist", field, folder);
    if (!folder.is_dir())
        throw exception_fieldindex_init_error("Field index containing folder is not a directory", field, folder);
    const filepath path(dir, filename());
    if (!path.exists())
        throw exception_fieldindex_init_error("Field index file does not exist", field, path);
    if (!path.is_file())
        throw exception_fieldindex_init_error("Field index file is not a file", field, path);
    if (!path.is_readable())
        throw exception_fieldindex_init_error("Field index is not readable", field, path);
    if (!path.is_writable())
        throw exception_fieldindex_init_error("Field index is not writable", field, path);
    _tree.reset();
    _file = std::make_unique<unbuffered_file>(path);
    auto tree = std::make_unique<tree_type>(*_file, [] {});
    tree->init_root();
    _tree = std::move(tree);
    // A file is trusted only when it is this set's (its binding names this
    // database, file id and field), in the form with checks, and as the set
    // last recorded it: completely written (both words equal) at the counter
    // of the last flush. A file changed after that is stale, even when it
    // was written back completely.
    const std::uint64_t bound = binding();
    std::string damage;
    if (!_tree->opened_empty()) {
        if (!_tree->checked_form())
            damage = "it is not in the form this server writes (an older server's file, without the checks of "
                     "what it belongs to and of its contents, or a damaged one)";
        else if (!_tree->header_intact())
            damage = "its header does not match the digest it holds";
        else if (_tree->file_binding() != bound)
            damage = "it belongs to another field index (of another field, class or database)";
    }
    if (damage.empty() && _tree->header_consistent() && _tree->tx_counter() == _index_tx) {
        // Written back whole as recorded; what it holds must still be the
        // tree it was (a disk, or a hand, may have changed it since): every
        // block matches the sum of digests, and they form one tree.
        try {
            _tree->verify_file();
        } catch (const exception_btree_invalid_read_position& e) {
            damage = *e.what() ? e.what() : "a block cannot be read";
        }
    }
    if (damage.empty() && _tree->header_consistent() && _tree->tx_counter() == _index_tx) {
        if (Log::info.active())
            Log::info(LogEntry(fmt::format("Field index {} {} successfully read: {}", indexed_type().text(), field,
                                           _tree->size())));
        _tree->binding(bound);
        _good = true;
    } else if (Log::warning.active()) {
        // Stale after a crash, and rebuilt: a warning, no fault.
        const std::string why =
            !damage.empty() ? damage
            : _tree->header_consistent()
                ? fmt::format("it was written back at counter {}, its state was stored at counter {}",
                              _tree->tx_counter(), _index_tx)
                : fmt::format("its last write-back (counter {}) was cut off", _tree->tx_counter());
        Log::warning(LogEntry(fmt::format("Field index file {} of {} is not used: {}; it is rebuilt from the store",
                                          path.str(), field, why)));
    }
}

template <class T>
void FIxSet<T>::flush()
{
    tree_type& t = require_tree();
    // A write-back that fails (a full disk) leaves the set whole in memory,
    // its file behind it and reading as being written: the counter recorded
    // stays as it was, so the file is not trusted at the next start unless
    // a later write-back succeeds and is recorded.
    t.binding(binding());
    t.swapout_all();
    _file->sync();
    // Every write-back moves the file's counter: the set is stored again
    // with it, or the file reads as stale at the next start.
    _index_tx = t.tx_counter();
    updated(true);
}

template <class T>
void FIxSet<T>::clear()
{
    tree_type& t = require_tree();
    const std::string field = indexed_field().text();
    if (Log::info.active())
        Log::info(LogEntry(fmt::format("FIxSet<{}> {} clearing: {}", typeid(T).name(), field, t.size())));
    try {
        t.binding(binding());
        t.start_afresh();
    } catch (...) {
        _good = false;
        throw;
    }
    flush();
    // Empty and on the device as recorded: nothing in it can be stale.
    _good = true;
    updated(true);
    if (Log::info.active())
        Log::info(LogEntry(fmt::format("FIxSet<{}> {} cleared: {}", typeid(T).name(), field, t.size())));
}

template <class T>
typename FIxSet<T>::tree_type& FIxSet<T>::require_tree() const
{
    if (!_tree)
        throw std::logic_error("field-index set " + filename() + " used before it was loaded");
    return *_tree;
}

// ---- upkeep ----

template <class T>
const fix_field_node& FIxSet<T>::field_of(const srl_bin_node_class* serializer)
{
    if (!serializer)
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    auto it = _fields.find(serializer);
    if (it != _fields.end())
        return it->second;
    fix_field_node f = fix_find_field(*serializer, indexed_field());
    return _fields.emplace(serializer, f).first->second;
}

template <class T>
std::vector<T> FIxSet<T>::keys_of(const fix_record& record)
{
    const fix_field_node& f = field_of(record.serializer);
    std::vector<T> keys;
    fix_extract<T>(*record.serializer, f, record.body, record.size, [&keys](const T& k) { keys.push_back(k); });
    return keys;
}

template <class T>
void FIxSet<T>::insert_record(const obj_id& id, const fix_record& current, const fix_record* previous, bool update)
{
    tree_type& t = require_tree();
    // Everything is read before anything changes: a record that cannot be
    // read leaves the set as it was.
    const std::vector<T> keys = keys_of(current);
    std::vector<T> old;
    bool walk = false;
    if (update) {
        if (previous && previous->serializer) {
            try {
                old = keys_of(*previous);
            } catch (const exception_odb_base&) {
                walk = true;
            }
        } else {
            walk = true;
        }
    }
    try {
        if (walk)
            erase_by_walk(id);
        for (const T& k : old)
            t.erase(entry(k, id));
        // The same version once more (a replay, an object reached twice)
        // replaces its pairs.
        for (const T& k : keys)
            t.erase(entry(k, id));
        for (const T& k : keys)
            t.insert(entry(k, id));
    } catch (...) {
        _good = false;
        throw;
    }
    updated(true);
}

template <class T>
void FIxSet<T>::erase_record(const obj_id& id, const fix_record* last)
{
    tree_type& t = require_tree();
    std::vector<T> keys;
    bool walk = !last || !last->serializer;
    if (!walk) {
        try {
            keys = keys_of(*last);
        } catch (const exception_odb_base&) {
            walk = true;
        }
    }
    try {
        if (walk) {
            erase_by_walk(id);
            return;
        }
        bool changed = false;
        for (const T& k : keys)
            changed = t.erase(entry(k, id)) || changed;
        if (changed)
            updated(true);
    } catch (...) {
        _good = false;
        throw;
    }
}

// The versions the store keeps of an object, newest first.
inline const txinfo* fix_previous_version(const object_tx_details& details)
{
    const auto* newest = details.versions.front();
    const auto* previous = newest ? newest->next.load(std::memory_order_acquire) : nullptr;
    return previous ? &previous->value : nullptr;
}

inline fix_record fix_record_of(const char* data, const object_location& at, srl_bin_node_class* serializer)
{
    if (at.pos.value() < 0 || at.size.value() < 0)
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    return fix_record_at(serializer, at.object(data), std::size_t(at.size.value()));
}

template <class T>
void FIxSet<T>::insert(const char* data, srl_bin_node_class* serializer, const object_tx_details* details,
                       bool update)
{
    const txinfo* newest = details ? details->newest() : nullptr;
    if (!newest || !serializer || !data)
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    _data = data;
    _serializers.emplace(serializer->id(), serializer);
    const fix_record current = fix_record_of(data, newest->location, serializer);
    fix_record before;
    const fix_record* previous = nullptr;
    if (update && !fix_previous_version(*details) && newest->location.version.value() == 1) {
        // The first version of a new object (a later one must be greater
        // than any stored before it): nothing of it can be in the set but
        // the pairs of this very record, should it come again, which go
        // below. Walking the whole set for each new object would make a
        // commit of many cost their number times the set's size.
        update = false;
    }
    if (update) {
        // The previous version's record is still in the data file; without
        // its serializer the walk finds the pairs instead.
        if (const txinfo* p = fix_previous_version(*details)) {
            auto s = _serializers.find(p->location.srl);
            if (s != _serializers.end()) {
                try {
                    before = fix_record_of(data, p->location, s->second);
                    previous = &before;
                } catch (const incompatible_type_for_field_index&) {
                }
            }
        }
    }
    try {
        insert_record(details->id, current, previous, update);
    } catch (const incompatible_type_for_field_index& refusal) {
        refuse_named(refusal);
    }
}

template <class T>
void FIxSet<T>::know_records(const char* data, srl_bin_node_class* serializer)
{
    if (data)
        _data = data;
    if (serializer)
        _serializers.emplace(serializer->id(), serializer);
}

template <class T>
void FIxSet<T>::erase(const object_tx_details* details)
{
    if (!details)
        return;
    fix_record last;
    const fix_record* known = nullptr;
    if (const txinfo* newest = details->newest(); newest && _data) {
        auto s = _serializers.find(newest->location.srl);
        if (s != _serializers.end()) {
            try {
                last = fix_record_of(_data, newest->location, s->second);
                known = &last;
            } catch (const incompatible_type_for_field_index&) {
            }
        }
    }
    erase_record(details->id, known);
}

template <class T>
void FIxSet<T>::bulk_load(const directory& dir, unsigned long count, feeder feed)
{
    std::vector<feed_item> items;
    try {
        bulk_load_records(dir, count, [&](std::vector<fix_object>& out, unsigned long n) -> unsigned long {
            items.clear();
            items.reserve(n);
            const unsigned long got = feed(items, n);
            for (const feed_item& item : items) {
                const auto* details = item.details;
                const char* data = item.data;
                srl_bin_node_class* serializer = item.serializer;
                const txinfo* version = item.version ? item.version : details ? details->newest() : nullptr;
                if (!version || !data || !details)
                    throw incompatible_type_for_field_index(fix_refusal::unreadable);
                // An object whose serializer is unknown cannot be read: the load
                // fails rather than leave it out of the index.
                fix_record record{serializer, nullptr, 0};
                if (serializer) {
                    record = fix_record_of(data, version->location, serializer);
                    _serializers.emplace(serializer->id(), serializer);
                    _data = data;
                }
                out.push_back({details->id, record});
            }
            return got;
        });
    } catch (const incompatible_type_for_field_index& refusal) {
        refuse_named(refusal);
    }
}

template <class T>
void FIxSet<T>::set_contains(const SequenceTypePriv& values, id_output out) const
{
    if (const auto set = fix_value_set_of(values))
        set_contains_values(*set, out);
}

template <class T>
void FIxSet<T>::erase_by_walk(const obj_id& id)
{
    tree_type& t = require_tree();
    std::vector<entry> found;
    for (auto it = t.begin(), e = t.end(); !(it == e); ++it)
        if (it->second == id)
            found.push_back(*it);
    for (const entry& p : found)
        t.erase(p);
    if (!found.empty())
        updated(true);
}

template <class T>
void FIxSet<T>::erase_ids(const std::vector<obj_id>& ids)
{
    if (ids.empty())
        return;
    tree_type& t = require_tree();
    try {
        std::vector<entry> found;
        for (auto it = t.begin(), e = t.end(); !(it == e); ++it)
            if (std::binary_search(ids.begin(), ids.end(), it->second))
                found.push_back(*it);
        for (const entry& p : found)
            t.erase(p);
        if (!found.empty())
            updated(true);
    } catch (...) {
        _good = false;
        throw;
    }
}

template <class T>
void FIxSet<T>::bulk_load_records(const directory& dir, std::uint64_t count, const fix_object_feeder& feed)
{
    tree_type& t = require_tree();
    if (t.size() != 0)
        throw std::logic_error("bulk load of field-index set " + filename() + " that is not empty");
    const std::string type = indexed_type().text();
    if (Log::info.active())
        Log::info(LogEntry(fmt::format("Field index {} bulk loading {} begin", type, count)));
    try {
        fix_run_file runs(filepath(dir, static_cast<std::string>(_file_id) + sort_area_suffix));
        merge_sort<entry, cmpkv<T>> sorter(runs, cmpkv<T>{}, sort_chunk, count);
        std::uint64_t delivered = 0;
        std::uint64_t produced = 0;
        std::vector<fix_object> objects;
        while (delivered < count) {
            const std::uint64_t n = std::min<std::uint64_t>(count - delivered, sort_chunk);
            objects.clear();
            objects.reserve(n);
            const std::uint64_t got = feed(objects, n);
            if (got == 0)
                break;
            for (const fix_object& o : objects) {
                const fix_field_node& f = field_of(o.record.serializer);
                produced += fix_extract<T>(*o.record.serializer, f, o.record.body, o.record.size,
                                           [&](const T& k) { sorter.push(entry(k, o.id)); });
            }
            delivered += got;
            if (Log::info.active())
                Log::info(LogEntry(fmt::format("Field index {} bulk loading: {} objects of {} inserted, {} total entries. ",
                                               type, delivered, count, produced)));
        }
        sorter.finish();
        // A load without entries leaves the empty tree that clearing made.
        t.binding(binding());
        t.build_sorted(produced, [&sorter](entry* out, std::uint64_t n) { sorter.read(out, n); });
        updated(true);
        runs.remove();
        if (Log::info.active())
            Log::info(LogEntry(fmt::format("Field index {} bulk loading complete: {} objects of {} inserted, {} total entries. ",
                                           type, delivered, count, produced)));
    } catch (...) {
        // The tree is still the empty one; the set does not hold its objects.
        _good = false;
        throw;
    }
}

// ---- lookups ----

template <class T>
FIxIterator FIxSet<T>::position(typename tree_type::iterator it) const
{
    return FIxIterator(new FIxIteratorPriv<T>(_tree.get(), std::move(it)));
}

template <class T>
FIxIterator FIxSet<T>::begin() const
{
    return _tree ? position(_tree->begin()) : FIxIterator();
}

template <class T>
FIxIterator FIxSet<T>::end() const
{
    return _tree ? position(_tree->end()) : FIxIterator();
}

template <class T>
std::uint64_t FIxSet<T>::size() const
{
    return _tree ? _tree->size() : 0;
}

template <class T>
FIxIterator FIxSet<T>::lower_bound(const obj_ref& value) const
{
    const T key = cast<T>(value);
    return _tree ? position(_tree->lower_bound(key)) : FIxIterator();
}

template <class T>
FIxIterator FIxSet<T>::upper_bound(const obj_ref& value) const
{
    const T key = cast<T>(value);
    return _tree ? position(_tree->upper_bound(key)) : FIxIterator();
}

template <class T>
void FIxSet<T>::copy_ptr(const FIxIterator& first, const FIxIterator& last, id_output out) const
{
    const auto* a = dynamic_cast<const FIxIteratorPriv<T>*>(first.priv());
    const auto* b = dynamic_cast<const FIxIteratorPriv<T>*>(last.priv());
    if (!a || !b || a->tree != _tree.get() || b->tree != _tree.get())
        throw std::invalid_argument("copy_ptr: positions of another field-index set");
    for (auto it = a->position; !(it == b->position); ++it) {
        if (!it.block())
            throw std::invalid_argument("copy_ptr: the first position lies behind the last");
        *out++ = it->second;
    }
}

template <class T>
void FIxSet<T>::string_match(const obj_ref& pattern, id_output out) const
{
    if (!pattern.cls() || !pattern.ptr() || !pattern.cls()->is_string())
        return;
    // Keys are narrow text; a wide pattern matches none of them.
    if (fix_value_kind_of(pattern.cls()->clsid()) != fix_value_kind::string)
        return;
    const fix_pattern re(*static_cast<const std::string*>(pattern.ptr()));
    if constexpr (std::is_same_v<T, fix_string_key>) {
        if (!_tree)
            return;
        fix_match_run matches(re, nullptr);
        for (auto it = _tree->begin(), e = _tree->end(); !(it == e); ++it) {
            const T& key = it->first;
            const char* chars = key.data();
            const char* stop = std::find(chars, chars + 16, '\0');
            if (matches(chars, stop))
                *out++ = it->second;
        }
    }
}

template <class T>
void FIxSet<T>::append_equal(const T& key, id_output& out) const
{
    for (auto it = _tree->lower_bound(key), e = _tree->upper_bound(key); !(it == e); ++it)
        *out++ = it->second;
}

template <class T>
void FIxSet<T>::in(id_iterator first, id_iterator last, id_output out) const
{
    if constexpr (std::is_same_v<T, obj_id>) {
        if (!_tree)
            return;
        std::vector<obj_id> listed(first, last);
        std::sort(listed.begin(), listed.end());
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        // Few ids: one range per id, which gives the index order as well.
        if (listed.size() * 64 < _tree->size()) {
            for (const obj_id& k : listed)
                append_equal(k, out);
            return;
        }
        for (auto it = _tree->begin(), e = _tree->end(); !(it == e); ++it)
            if (std::binary_search(listed.begin(), listed.end(), it->first))
                *out++ = it->second;
    }
}

template <class T>
void FIxSet<T>::not_in(id_iterator first, id_iterator last, id_output out) const
{
    if (!_tree)
        return;
    std::vector<obj_id> listed;
    if constexpr (std::is_same_v<T, obj_id>) {
        listed.assign(first, last);
        std::sort(listed.begin(), listed.end());
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    }
    for (auto it = _tree->begin(), e = _tree->end(); !(it == e); ++it) {
        if constexpr (std::is_same_v<T, obj_id>) {
            if (std::binary_search(listed.begin(), listed.end(), it->first))
                continue;
        }
        *out++ = it->second;
    }
}

// Which element types of literal value sets a key type takes.
template <class T, class X>
constexpr bool fix_accepts()
{
    if constexpr (std::is_same_v<X, std::wstring>)
        return false;
    else if constexpr (std::is_same_v<T, fix_string_key>)
        return std::is_same_v<X, std::string>;
    else if constexpr (std::is_same_v<T, obj_id>)
        return std::is_same_v<X, std::string> || std::is_same_v<X, obj_id>;
    else if constexpr (std::is_same_v<T, wchar_t>)
        return std::is_arithmetic_v<X>;
    else
        return std::is_arithmetic_v<X> || std::is_same_v<X, std::string>;
}

template <class T>
template <class X>
void FIxSet<T>::contains(const std::set<X>& values, id_output& out) const
{
    if constexpr (std::is_same_v<X, std::wstring>) {
        // Wide text is never compared with these keys.
        return;
    } else if constexpr (!fix_accepts<T, X>()) {
        if (!values.empty())
            fix_refuse();
    } else {
        // Every value is converted before anything is appended.
        std::vector<T> keys;
        keys.reserve(values.size());
        for (const X& v : values)
            keys.push_back(cast_to<T, X>()(v));
        if (!_tree)
            return;
        for (const T& k : keys)
            append_equal(k, out);
    }
}

template <class T>
void FIxSet<T>::set_contains_values(const fix_value_set& values, id_output out) const
{
    std::visit(
        [&](const auto* set) {
            if (set)
                this->contains(*set, out);
        },
        values);
}

// ---- figures ----

template <class T>
std::uint64_t FIxSet<T>::block_count() const
{
    return _tree ? _tree->block_count() : 0;
}

template <class T>
std::uint64_t FIxSet<T>::cache_used() const
{
    return _tree ? _tree->cache_used() : 0;
}

template <class T>
std::uint64_t FIxSet<T>::cache_capacity() const
{
    return _tree ? _tree->cache_capacity() : 0;
}

template <class T>
void FIxSet<T>::cache_capacity(std::uint64_t n)
{
    tree_type& t = require_tree();
    try {
        t.resize_cache(n);
    } catch (...) {
        _good = false;
        throw;
    }
}

} // namespace trel
