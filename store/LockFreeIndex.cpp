#include "store/LockFreeIndex.h"
#include "store/cache_read.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/log_trace.h"
#include "error/server_exceptions.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_stored.h"
#include "srl/srl_exceptions.h"
#include "store/commit_spool.h"

namespace trel {

// Versions taken off their lists, freed once every session that was inside
// the store when they were taken off has left (its entry epoch is later).
struct DBCache::retired_nodes {
    retired_nodes* next = nullptr;
    std::uint64_t epoch = 0;
    // A trimmed tail, linked through the nodes' own next pointers.
    version_node* chain = nullptr;
    // Heads taken off by an unroll; their next pointers still lead into a
    // live list, so each is freed alone.
    std::vector<version_node*> nodes;
};

namespace {

std::uint64_t raise_to(std::atomic<std::uint64_t>& mark, std::uint64_t value)
{
    std::uint64_t old = mark.load();
    while (old < value && !mark.compare_exchange_weak(old, value)) {
    }
    return std::max(old, value);
}

// A commit or delete refused for a change of one of its objects: why, and
// which object.
[[noreturn]] void refuse_concurrent(const obj_id& id, const std::string& why)
{
    log_trace("Commit: concurrent update of {}: {}", id, why);
    throw exception_concurrent_update(id, why);
}

// Sorted ids; an id listed twice fails the transaction as a concurrent
// change of the same object would.

std::vector<obj_id> sorted_unique(const std::vector<obj_id>& ids)
{
    std::vector<obj_id> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    if (auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
        refuse_concurrent(*twice, "named twice in one transaction");
    return sorted;
}

// The entries of a commit (ascending by id, one per id) in the order of its
// ids, which is the order of its records on the stream: a client may send
// them in any order.
std::vector<object_tx_details*> in_record_order(const std::vector<object_tx_details*>& sorted,
                                                const std::vector<obj_id>& ids)
{
    std::vector<object_tx_details*> ordered;
    ordered.reserve(ids.size());
    for (const obj_id& id : ids)
        ordered.push_back(*std::lower_bound(sorted.begin(), sorted.end(), id,
                                            [](const object_tx_details* e, const obj_id& i) { return e->id < i; }));
    return ordered;
}

} // namespace

DBCache::DBCache(IndexUpdater& indices, const directory& dir, object_model& model, std::uint64_t data_limit)
    : _model(model), _storage(dir, model, data_limit), _indices(indices),
      _data_limit(std::min(data_limit, _storage.capacity())), _sequencer(_storage.max_txid())
{
    _last_txid = _storage.max_txid();
    _snapshot_txid = _storage.max_txid();
    _current_tx_pos = _storage.data_end();
    _current_tx_index_pos = _storage.index_end();
    _data_mark = _storage.max_txid();
    if (Log::info.active()) {
        Log::info(LogEntry(fmt::format("_current_tx_index_pos: {}", _current_tx_index_pos.load())));
        Log::info(LogEntry(fmt::format("_current_tx_pos: {}", _current_tx_pos.load())));
    }
}

DBCache::~DBCache()
{
    for (retired_nodes* r = _retired_versions.exchange(nullptr); r != nullptr;) {
        retired_nodes* next = r->next;
        for (version_node* n = r->chain; n != nullptr;) {
            version_node* after = n->next.load();
            delete n;
            n = after;
        }
        for (version_node* n : r->nodes)
            delete n;
        delete r;
        r = next;
    }
    for (auto* n = _observers.take_all(); n != nullptr;) {
        auto* next = n->next.load();
        delete n;
        n = next;
    }
    for (auto* n : _removed_observers)
        delete n;
}

// Sessions

void DBCache::insert_session(DBSession& session)
{
    std::unique_lock l(_sessions_lock);
    _sessions.insert(&session);
}

void DBCache::erase_session(DBSession& session)
{
    std::unique_lock l(_sessions_lock);
    _sessions.erase(&session);
}

void DBCache::check_registered(DBSession& session) const
{
    // The oldest snapshot and the reclamation epoch are found over the
    // registered sessions; any other could read versions being freed.
    std::shared_lock l(_sessions_lock);
    if (!_sessions.contains(&session))
        throw exception_session_not_init();
}

void DBCache::enter(DBSession& session)
{
    session.store_epoch.store(_epoch.load());
    // The snapshot is published, then confirmed: a trim that missed the
    // published number read the mark before it, so no later than this one.
    std::uint64_t mark = _snapshot_txid.load();
    for (;;) {
        session.read_txid.store(mark);
        const std::uint64_t again = _snapshot_txid.load();
        if (again == mark)
            break;
        mark = again;
    }
}

std::uint64_t DBCache::find_lowest_writer_txid_in_sessions() const
{
    std::shared_lock l(_sessions_lock);
    std::uint64_t low = idle_txid;
    for (const DBSession* s : _sessions)
        low = std::min(low, s->write_txid.load());
    return low;
}

std::uint64_t DBCache::find_lowest_reader_txid_in_sessions() const
{
    std::shared_lock l(_sessions_lock);
    std::uint64_t low = idle_txid;
    for (const DBSession* s : _sessions)
        low = std::min(low, s->read_txid.load());
    return low;
}

std::uint64_t DBCache::oldest_snapshot() const
{
    const std::uint64_t mark = _snapshot_txid.load();
    return std::min(mark, find_lowest_reader_txid_in_sessions());
}

void DBCache::data_limit(std::uint64_t limit) { _data_limit = std::min(limit, _storage.capacity()); }

std::size_t DBCache::object_count() const
{
    std::shared_lock l(_objects_lock);
    return _objects.size();
}

// Writer side

void DBCache::writer_entry(DBSession& session, std::istream& in, bool read_header)
{
    check_registered(session);
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    if (read_header) {
        srl_bin reader(_model);
        object_size c, b;
        if (!reader.read_header(in, c, b))
            throw exception_unexpected_object_in_stream();
        count = c.value();
        bytes = b.value();
        // The header comes from the client: it is checked before it moves
        // the reservations, which every later transaction builds on.
        if (count < 0 || bytes < 0)
            throw exception_unexpected_object_in_stream();
        const std::uint64_t end = _current_tx_pos.load();
        const std::uint64_t limit = _data_limit.load();
        if (std::uint64_t(bytes) > limit || end > limit - std::uint64_t(bytes)) {
            empty_input(std::uint64_t(bytes), in);
            throw exception_database_limits_exceeded(limit, end, end + std::uint64_t(bytes));
        }
        if (std::uint64_t(count) > tx_record::max_objects ||
            std::uint64_t(count) * std::uint64_t(srl_bin_stored::min_record_size) > std::uint64_t(bytes)) {
            empty_input(std::uint64_t(bytes), in);
            throw exception_unexpected_object_in_stream();
        }
    }
    session.tx_data_bytes = bytes;
    session.tx_object_count = count;
    session.tx_data_pos = 0;
    session.tx_index_pos = 0;
    enter(session);
    session.writing = true;
    // A commit takes its number once its records are read (commit).
    if (read_header && _stream_large_commits.load() && std::uint64_t(bytes) > _buffered_commit_limit.load())
        take_number(session, std::uint64_t(bytes), std::uint64_t(count));
}

void DBCache::take_number(DBSession& session, std::uint64_t data_bytes, std::uint64_t count)
{
    tx_sequencer::slot slot;
    // Numbers and both files' space are handed out in the same order, and
    // a number is registered before the next one is taken. A holder that is
    // preempted here is waited for asleep: waiters that spun or yielded
    // took the cores from the threads the commits wait on.
    const std::uint64_t items = count + tx_record::copy_items(data_bytes);
    std::uint64_t txid = 0;
    std::uint64_t data_pos = 0;
    std::uint64_t index_pos = 0;
    {
        std::lock_guard numbering(_numbering);
        txid = _last_txid.load() + 1;
        session.write_txid.store(txid);
        _last_txid.store(txid);
        data_pos = _current_tx_pos.fetch_add(data_bytes);
        // A small commit's record carries a copy of its data: room for it
        // too, which a void record of as many more items fills when it fails.
        index_pos = _current_tx_index_pos.fetch_add(tx_record::bytes_of(items));
        _sequencer.open(slot, {txid, index_pos, items});
    }
    session.tx_data_pos = data_pos;
    session.tx_index_pos = index_pos;
    session.tx_data_bytes = std::int64_t(data_bytes);
    session.tx_object_count = std::int64_t(count);
}

void DBCache::commit(DBSession& session, const std::vector<obj_id>& ids, std::istream& in)
{
    if (!session.writing)
        throw exception_assert_failed();
    // A commit that took its number at entry streams its records into the
    // reserved space; any other reads them first, into memory or a file.
    if (session.write_txid.load() != idle_txid)
        commit_streamed(session, ids, in);
    else if (std::uint64_t(session.tx_data_bytes.value()) <= _buffered_commit_limit.load())
        commit_buffered(session, ids, in);
    else
        commit_spooled(session, ids, in);
    log_trace("Commit done");
}

void DBCache::commit_buffered(DBSession& session, const std::vector<obj_id>& ids, std::istream& in)
{
    const std::uint64_t read = session.read_txid.load();
    const std::uint64_t bytes = std::uint64_t(session.tx_data_bytes.value());
    std::uint64_t consumed = 0;
    std::vector<object_tx_details*> entries;
    std::vector<DBStorageFile::stored_record> records;
    std::vector<char> data;
    // The records are read and their versions checked before the
    // transaction takes a number: a stale commit, the usual end of two
    // clients racing, leaves nothing in either file.
    try {
        if (ids.size() != std::uint64_t(session.tx_object_count.value()))
            throw exception_unexpected_object_in_stream();
        entries = in_record_order(read_oi(session, sorted_unique(ids), true), ids);
        data.resize(bytes);
        records.reserve(entries.size());
        std::uint64_t pos = 0;
        for (object_tx_details* e : entries) {
            records.push_back(_storage.receive_record(in, consumed, data.data(), pos, bytes));
            if (records.back().id != e->id)
                throw exception_unexpected_object_in_stream();
            pos += records.back().bytes;
        }
        if (pos != bytes)
            throw exception_unexpected_stream_pos(long(bytes), long(pos));
        for (std::size_t i = 0; i < entries.size(); ++i)
            refuse_stale(*entries[i], entries[i]->versions.front(), read, records[i].version);
    } catch (...) {
        empty_input(bytes - std::min(bytes, consumed), in);
        throw;
    }

    take_number(session, bytes, entries.size());
    const std::uint64_t txid = session.write_txid.load();
    try {
        const std::uint64_t start = session.tx_data_pos;
        const std::uint64_t limit = _data_limit.load();
        if (start + bytes > limit)
            throw exception_database_limits_exceeded(limit, start, start + bytes);
        int error = 0;
        if (!_storage.write_data(start, data.data(), bytes, &error)) {
            const exception_write_failed failed(entries.empty() ? obj_id() : entries.front()->id, start, bytes,
                                                bytes);
            // The system's words for the failure (a full disk, a file past
            // its size limit) go to the caller too.
            if (error == 0)
                throw failed;
            throw exception_database_limits_exceeded(fmt::format(
                "The database cannot grow: its data file cannot take {} bytes at {}: {}; the commit is refused",
                bytes, start, std::strerror(error)));
        }
    } catch (...) {
        fail_tx(session, txid, entries, 0, false);
        throw;
    }
    data = {};
    // Nothing waits on the client any more: the claim only fails when the
    // transaction was made void for another reason.
    if (!_sequencer.claim(txid)) {
        session.write_txid.store(idle_txid);
        throw exception_operation_cancelled();
    }
    install_and_record(session, txid, read, entries, records);
}

void DBCache::commit_spooled(DBSession& session, const std::vector<obj_id>& ids, std::istream& in)
{
    const std::uint64_t bytes = std::uint64_t(session.tx_data_bytes.value());
    std::uint64_t consumed = 0;
    std::optional<commit_spool> spool;
    // However long the client takes, no number is held meanwhile.
    try {
        if (ids.size() != std::uint64_t(session.tx_object_count.value()))
            throw exception_unexpected_object_in_stream();
        spool.emplace(directory(_storage.base_dir()), in, bytes, consumed);
    } catch (...) {
        empty_input(bytes - std::min(bytes, consumed), in);
        throw;
    }
    take_number(session, bytes, ids.size());
    commit_streamed(session, ids, spool->stream());
}

void DBCache::commit_streamed(DBSession& session, const std::vector<obj_id>& ids, std::istream& in)
{
    const std::uint64_t txid = session.write_txid.load();
    const std::uint64_t read = session.read_txid.load();
    const std::uint64_t bytes = std::uint64_t(session.tx_data_bytes.value());
    const std::uint64_t start = session.tx_data_pos;
    const std::uint64_t data_end = start + bytes;
    std::uint64_t consumed = 0;
    std::vector<object_tx_details*> entries;
    std::vector<DBStorageFile::stored_record> records;

    // Copy the records into the reserved space. This waits on the client;
    // nothing is installed yet, so a transaction that stalls here can be
    // made void by those waiting behind it.
    try {
        if (ids.size() != std::uint64_t(session.tx_object_count.value()))
            throw exception_unexpected_object_in_stream();
        const std::uint64_t limit = _data_limit.load();
        if (data_end > limit)
            throw exception_database_limits_exceeded(limit, start, data_end);
        entries = in_record_order(read_oi(session, sorted_unique(ids), true), ids);
        records.reserve(entries.size());
        std::uint64_t pos = start;
        for (object_tx_details* e : entries) {
            log_trace("Committing object...");
            records.push_back(_storage.store_objectdata(pos, data_end, in, consumed));
            if (records.back().id != e->id)
                throw exception_unexpected_object_in_stream();
            pos += records.back().bytes;
        }
        if (pos != data_end)
            throw exception_unexpected_stream_pos(long(data_end), long(pos));
    } catch (...) {
        empty_input(bytes - std::min(bytes, consumed), in);
        fail_tx(session, txid, entries, 0, false);
        throw;
    }
    if (!_sequencer.claim(txid)) {
        // Made void while it waited on the client.
        session.write_txid.store(idle_txid);
        throw exception_operation_cancelled();
    }
    install_and_record(session, txid, read, entries, records);
}

void DBCache::refuse_stale(const object_tx_details& e, const version_node* head, std::uint64_t read,
                           const obj_version& version)
{
    if (head == nullptr)
        return;
    if (read < head->value.txid) {
        log_trace("Commit: concurrent update, id={}: changed after the writer's snapshot", e.id);
        refuse_concurrent(e.id, "another transaction changed it after this one began");
    }
    if (head->value.location.version >= version) {
        log_trace("Commit: concurrent update, id={}: server version={}, client version={}", e.id,
                          head->value.location.version.value(), version.value());
        // A new object (version 1) whose id is stored already: an id that
        // another process made too.
        refuse_concurrent(
            e.id, fmt::format("stored version {}, committed version {}{}", head->value.location.version.value(),
                              version.value(),
                              version.value() <= 1 ? " (a new object whose id is taken by a stored one)" : ""));
    }
}

void DBCache::install_and_record(DBSession& session, std::uint64_t txid, std::uint64_t read,
                                 const std::vector<object_tx_details*>& entries,
                                 std::vector<DBStorageFile::stored_record>& records)
{
    const std::uint64_t bytes = std::uint64_t(session.tx_data_bytes.value());
    std::vector<index_item> record = tx_record::begin(txid, entries.size());
    std::size_t installed = 0;
    try {
        std::uint64_t pos = session.tx_data_pos;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            object_tx_details& e = *entries[i];
            DBStorageFile::stored_record& rec = records[i];
            // Checked again: a race with a commit that installed after the
            // first look ends in a void record.
            version_node* head = e.versions.front();
            refuse_stale(e, head, read, rec.version);
            const std::int16_t flags = head != nullptr ? head->value.location.flags : std::int16_t(0);
            auto* node = new version_node();
            node->value.txid = txid;
            object_location& loc = node->value.location;
            loc.pos = std::int64_t(pos);
            loc.size = std::int64_t(rec.bytes);
            loc.refs = std::move(rec.refs);
            loc.srl = rec.srl;
            loc.version = rec.version;
            loc.flags = flags;
            if (!e.versions.push_if(node, head)) {
                delete node;
                log_trace("Commit: concurrent update, id={}: another version was installed meanwhile", e.id);
                refuse_concurrent(e.id, "another transaction stored a version of it meanwhile");
            }
            ++installed;
            ++_versions_held;
            index_item& it = record[i + 1];
            it.txid = txid;
            it.id = e.id.value();
            it.pos = std::int64_t(pos);
            it.size = std::int64_t(rec.bytes);
            it.ix_object = std::int64_t(rec.ix_object);
            it.flags = flags;
            pos += rec.bytes;
        }
        // The record names the digest of its data and holds a copy of
        // small data: the two files are forced at the same time, or the
        // index file alone, and loading finds (and mends from the copy, or
        // cuts off) a record whose data never reached the device.
        tx_record::set_durable_mark(record, _data_mark.load());
        const char* data = _storage.data() + session.tx_data_pos;
        if (!entries.empty())
            tx_record::set_data(record, data, bytes);
        tx_record::seal(record);
        if (!entries.empty())
            tx_record::append_copy(record, data, bytes);
        // Data without a copy in its record must be forced with the record.
        if (bytes > 0 && tx_record::copy_items(bytes) == 0)
            _uncopied_writes.fetch_add(1);
        else
            _copied_bytes.fetch_add(bytes);
        log_trace("Writing index for tx {}: {} objects", txid, entries.size());
        _storage.store_tx_index(session.tx_index_pos, record);
    } catch (...) {
        fail_tx(session, txid, entries, installed, true);
        throw;
    }
    make_durable(session, txid, entries, installed, false);
    after_durable(session, entries);
}

void DBCache::erase(DBSession& session, const std::vector<obj_id>& ids)
{
    if (!session.writing || session.write_txid.load() != idle_txid)
        throw exception_assert_failed();
    const std::vector<obj_id> sorted = sorted_unique(ids);
    // The ids are known now: the number and the whole record's space are
    // taken here.
    take_number(session, 0, sorted.size());
    const std::uint64_t txid = session.write_txid.load();
    const std::uint64_t read = session.read_txid.load();
    std::vector<object_tx_details*> entries;
    std::vector<index_item> record = tx_record::begin(txid, sorted.size());
    std::size_t installed = 0;
    bool claimed = false;
    try {
        entries = read_oi(session, sorted, false);
        std::vector<obj_id> without;
        for (object_tx_details* e : entries)
            if (e->newest() == nullptr)
                without.push_back(e->id);
        if (!without.empty())
            throw exception_unknown_objects(without.begin(), without.end());
        claimed = _sequencer.claim(txid);
        if (!claimed)
            throw exception_operation_cancelled();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            object_tx_details& e = *entries[i];
            version_node* head = e.versions.front();
            if (read < head->value.txid) {
                log_trace("Commit: ERROR: Concurrent update, id={}, local_tx_vector.emplace_back failed due "
                                  "to concurrent transaction.",
                                  e.id);
                refuse_concurrent(e.id, "another transaction changed it after this one began");
            }
            const object_location& old = head->value.location;
            // The item repeats the last record's body offset, which only
            // the record keeps.
            const std::int64_t ix_object = _storage.body_offset(std::uint64_t(old.pos.value()));
            auto node = std::make_unique<version_node>();
            node->value.txid = txid;
            object_location& loc = node->value.location;
            loc.pos = old.pos;
            loc.size = old.size;
            loc.refs.alloc(old.refs.size());
            std::copy(old.refs.begin(), old.refs.end(), loc.refs.begin());
            loc.srl = old.srl;
            loc.version = old.version;
            loc.flags = std::int16_t(old.flags | tx_record::deleted_flag);
            if (!e.versions.push_if(node.get(), head))
                refuse_concurrent(e.id, "another transaction stored a version of it meanwhile");
            node.release();
            ++installed;
            ++_versions_held;
            index_item& it = record[i + 1];
            it.txid = txid;
            it.id = e.id.value();
            it.pos = loc.pos.value();
            it.size = loc.size.value();
            it.ix_object = ix_object;
            it.flags = loc.flags;
        }
        tx_record::set_durable_mark(record, _data_mark.load());
        tx_record::seal(record);
        log_trace("Writing index for tx {}: {} objects", txid, entries.size());
        _storage.store_tx_index(session.tx_index_pos, record);
    } catch (...) {
        fail_tx(session, txid, entries, installed, claimed);
        throw;
    }
    make_durable(session, txid, entries, installed, true);
    after_durable(session, entries);
    log_trace("Erase done");
}

void DBCache::make_durable(DBSession& session, std::uint64_t txid, const std::vector<object_tx_details*>& entries,
                           std::size_t installed, bool erased)
{
    // Once durable the transaction is committed: what fails from there on
    // is logged and left to the indices (rebuilt from the store), never
    // reported as the transaction's failure.
    //
    // Index upkeep takes transactions in number order, one at a time: the
    // indices then always hold every transaction up to some number and
    // none after it, so a query can answer exactly for a snapshot. It runs
    // on whichever committing thread reaches it in turn (tx_sequencer), so
    // what depends on this thread is asked here.
    const bool indexed = !_indices.passes_over_this_thread();
    const std::function<void()> upkeep = [&] {
        try {
            if (indexed && erased)
                _indices.indices_erase(txid, entries);
            else if (indexed)
                _indices.update_indices(txid, entries);
        } catch (const std::exception& e) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Index upkeep failed after transaction {} was committed: {}", txid,
                                                e.what())));
        } catch (...) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Index upkeep failed after transaction {} was committed", txid)));
        }
        try {
            notify_observers(entries);
        } catch (const std::exception& e) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("An observer failed after transaction {} was committed: {}", txid,
                                                e.what())));
        } catch (...) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("An observer failed after transaction {} was committed", txid)));
        }
    };
    _sequencer.record_written(txid);
    try {
        raise_to(_snapshot_txid,
                 _sequencer.complete(
                     txid, [this](const tx_sequencer::reservation& r) { write_void(r); }, [this] { force(); },
                     upkeep));
    } catch (...) {
        // The index could not be forced: the record may or may not be on
        // the device, so it is made void before the failure is reported.
        unroll_tx(txid, installed, entries);
        write_void({txid, session.tx_index_pos, reserved_items(session)});
        raise_to(_snapshot_txid, _sequencer.finish(txid));
        session.write_txid.store(idle_txid);
        throw;
    }
}

void DBCache::after_durable(DBSession& session, const std::vector<object_tx_details*>& entries)
{
    session.write_txid.store(idle_txid);

    const std::uint64_t limit = oldest_snapshot();
    for (object_tx_details* e : entries)
        trim(*e, limit);
    // Objects not written again keep what they held while a long read ran;
    // now and then every list is trimmed.
    if (_versions_held.load() > 2 * object_count() + 1024) {
        std::unique_lock l(_sweep, std::try_to_lock);
        if (l.owns_lock())
            resize_vectors(oldest_snapshot());
    }
}

void DBCache::fail_tx(DBSession& session, std::uint64_t txid, const std::vector<object_tx_details*>& entries,
                      std::size_t installed, bool claimed)
{
    log_trace("Commit: unrolling transaction {}", txid);
    // A claim that fails means the transaction was made void already.
    const bool owner = claimed || _sequencer.claim(txid);
    unroll_tx(txid, installed, entries);
    if (owner) {
        write_void({txid, session.tx_index_pos, reserved_items(session)});
        _sequencer.record_written(txid);
        raise_to(_snapshot_txid, _sequencer.finish(txid));
    }
    session.write_txid.store(idle_txid);
}

std::uint64_t DBCache::reserved_items(const DBSession& session)
{
    return std::uint64_t(session.tx_object_count.value()) +
           tx_record::copy_items(std::uint64_t(session.tx_data_bytes.value()));
}

void DBCache::force()
{
    // Called by one forcer at a time (tx_sequencer). Every record up to
    // `written` is in the index file, and its data in the data file.
    const std::uint64_t written = _sequencer.written();
    const std::uint64_t uncopied = _uncopied_writes.load();
    const std::uint64_t copied = _copied_bytes.load();
    // Records with a copy of their data need the index file alone; their
    // data is forced now and then (by bytes and forces, not by the clock,
    // so that the same work forces the same way), so that loading has few
    // records above the durable mark to look at.
    const bool data = uncopied != _uncopied_forced ||
                      (copied != _copied_forced &&
                       (copied - _copied_forced >= data_force_bytes || _index_only_forces + 1 >= data_force_every));
    if (data) {
        _storage.sync_both();
        _uncopied_forced = uncopied;
        _copied_forced = copied;
        _index_only_forces = 0;
        raise_to(_data_mark, written);
    } else {
        _storage.sync_index();
        ++_index_only_forces;
    }
    _forces.fetch_add(1);
}

void DBCache::write_void(const tx_sequencer::reservation& r)
{
    try {
        _storage.store_tx_index(r.index_pos, tx_record::make_void(r.txid, r.count));
    } catch (const std::exception& e) {
        // Loading ends the log at the unwritten space.
        if (Log::error.active())
            Log::error(LogEntry(fmt::format("Cannot write the void record of transaction {}: {}", r.txid, e.what())));
    }
}

void DBCache::unroll_tx(std::uint64_t txid, std::size_t installed, const std::vector<object_tx_details*>& entries)
{
    if (installed == 0)
        return;
    auto* retired = new retired_nodes();
    for (std::size_t k = installed; k-- > 0;) {
        object_tx_details* e = entries[k];
        version_node* head = e->versions.front();
        log_trace("DBCache::unroll_tx: Unrolling transaction: object {}, from tx {}", e->id,
                          head ? head->value.txid : 0);
        // The mark never passes an unfinished transaction, so no writer can
        // have covered its version: it is still the head.
        if (head != nullptr && head->value.txid == txid && e->versions.pop_if(head))
            retired->nodes.push_back(head);
        else
            log_trace("DBCache::unroll_tx:  !!! FAILED POP BACK !!! ");
    }
    retired->epoch = _epoch.fetch_add(1);
    retired_nodes* h = _retired_versions.load();
    do {
        retired->next = h;
    } while (!_retired_versions.compare_exchange_weak(h, retired));
}

void DBCache::empty_input(std::uint64_t remaining, std::istream& in)
{
    char buffer[8192];
    while (remaining > 0 && in) {
        const std::uint64_t n = std::min<std::uint64_t>(remaining, sizeof buffer);
        in.read(buffer, std::streamsize(n));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        remaining -= std::uint64_t(got);
    }
}

void DBCache::writer_exit(DBSession& session)
{
    const std::uint64_t txid = session.write_txid.load();
    if (txid != idle_txid)
        fail_tx(session, txid, {}, 0, false);
    session.writing = false;
    session.looked_up.clear();
    session.read_txid.store(idle_txid);
    session.write_txid.store(idle_txid);
    session.store_epoch.store(idle_txid);
    reclaim();
}

// Reader side

void DBCache::reader_entry(DBSession& session)
{
    check_registered(session);
    enter(session);
    session.reading = true;
}

void DBCache::reader_exit(DBSession& session)
{
    session.reading = false;
    session.looked_up.clear();
    session.read_txid.store(idle_txid);
    session.store_epoch.store(idle_txid);
}

object_tx_details* DBCache::find_entry(const obj_id& id) const
{
    object_tx_details* const* e = _objects.find(id);
    return e ? *e : nullptr;
}

std::unique_ptr<DBCache::version_node> DBCache::load_stored(const obj_id& id) const
{
    const std::optional<DBStorageFile::inmem_entry> at = _storage.entry(id);
    if (!at)
        return nullptr;
    DBStorageFile::stored_meta meta = _storage.load_object_meta_data(*at);
    log_trace("read_oi: id={} version={}", id, meta.version.value());
    auto node = std::make_unique<version_node>();
    node->value.txid = at->txid;
    object_location& loc = node->value.location;
    loc.pos = std::int64_t(meta.pos);
    loc.size = meta.size;
    loc.refs = std::move(meta.refs);
    loc.srl = meta.srl;
    loc.version = meta.version;
    loc.flags = meta.flags;
    return node;
}

std::vector<object_tx_details*> DBCache::read_oi(DBSession& session, const std::vector<obj_id>& ids)
{
    return read_oi(session, ids, !session.reading.load());
}

std::vector<object_tx_details*> DBCache::read_oi(DBSession&, const std::vector<obj_id>& ids, bool create_missing,
                                                 std::vector<obj_id>* unknown_out)
{
    std::vector<object_tx_details*> result(ids.size(), nullptr);
    std::vector<std::size_t> missing;
    {
        std::shared_lock l(_objects_lock);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (object_tx_details* e = find_entry(ids[i]))
                result[i] = e;
            else
                missing.push_back(i);
        }
    }
    std::vector<obj_id> unknown;
    if (!missing.empty()) {
        // An object met for the first time since the database was opened
        // has its version read from the files before the map is locked, so
        // that lookups of other objects go on meanwhile. The entry is made
        // with its version in place, and the files' entry then goes: the
        // version holds the location from now on.
        std::vector<std::unique_ptr<version_node>> stored(missing.size());
        for (std::size_t k = 0; k < missing.size(); ++k)
            stored[k] = load_stored(ids[missing[k]]);
        std::vector<obj_id> taken;
        {
            std::unique_lock l(_objects_lock);
            for (std::size_t k = 0; k < missing.size(); ++k) {
                const std::size_t i = missing[k];
                const obj_id& id = ids[i];
                if (object_tx_details* e = find_entry(id)) {
                    // Made meanwhile, by another thread or for the same id
                    // asked twice.
                    result[i] = e;
                } else if (stored[k] || create_missing) {
                    object_tx_details* made = &_entries.emplace_back(id);
                    result[i] = made;
                    _objects.try_emplace(id, made);
                    if (stored[k]) {
                        made->versions.push(stored[k].release());
                        ++_versions_held;
                        taken.push_back(id);
                    }
                    log_trace("read_oi: created otd for id={}", id);
                } else {
                    // Nothing is kept for an id nobody stored.
                    unknown.push_back(id);
                }
            }
        }
        // Every lookup finds the entries made first, so the files' entries
        // may go after the lock (which their compaction would hold long).
        if (!taken.empty())
            _storage.take_entries(taken);
    }
    // An entry without a version is an object a writer is making: unknown
    // to readers.
    if (!create_missing)
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (result[i] != nullptr && result[i]->versions.empty()) {
                unknown.push_back(ids[i]);
                log_trace("read_oi: missing id={}", ids[i]);
            }
    if (!unknown.empty() && !unknown_out)
        throw exception_unknown_objects(unknown.begin(), unknown.end());
    if (!unknown.empty()) {
        const std::unordered_set<obj_id, obj_id::hash_t> left_out(unknown.begin(), unknown.end());
        std::erase_if(result, [&](const object_tx_details* e) { return e == nullptr || left_out.contains(e->id); });
        unknown_out->insert(unknown_out->end(), unknown.begin(), unknown.end());
    }
    // Ids asked for in ascending order (a select's batch) give their entries
    // in that order already.
    if (!std::is_sorted(ids.begin(), ids.end()))
        std::sort(result.begin(), result.end(),
                  [](const object_tx_details* a, const object_tx_details* b) { return a->id < b->id; });
    return result;
}

std::optional<DBStorageFile::inmem_entry> DBCache::newest_stored(const obj_id& id) const
{
    // With the map locked no entry is made, so an object without one still
    // has its entry in the files'.
    std::shared_lock l(_objects_lock);
    const object_tx_details* e = find_entry(id);
    if (e == nullptr)
        return _storage.entry(id);
    const version_node* n = e->versions.front();
    if (n == nullptr)
        return std::nullopt;
    const object_location& at = n->value.location;
    return DBStorageFile::inmem_entry{std::uint64_t(at.pos.value()), at.size,
                                      _storage.body_offset(std::uint64_t(at.pos.value())), n->value.txid, at.flags};
}

void DBCache::send_objects(DBSession& session, const std::vector<obj_id>& ids, std::ostream& out)
{
    const std::uint64_t read = session.read_txid.load();
    // The entries the widening of these ids found, when it found them.
    std::vector<object_tx_details*> entries = std::move(session.looked_up);
    session.looked_up.clear();
    const auto same_ids = [&] {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (entries[i]->id != ids[i])
                return false;
        return true;
    };
    if (entries.size() != ids.size() || !same_ids())
        entries = read_oi(session, ids);
    std::vector<std::pair<std::int64_t, std::int64_t>> chosen;
    chosen.reserve(entries.size());
    for (const object_tx_details* e : entries) {
        const txinfo* v = e->visible(read);
        if (v == nullptr)
            throw exception_unknown_objects();
        chosen.emplace_back(v->location.pos.value(), v->location.size.value());
    }
    // Records stored one after the other (those of one commit, read in id
    // order) go out as one piece: one read of the file per run, not one per
    // record.
    log_trace("send_objects sending begin");
    for (std::size_t i = 0; i < chosen.size();) {
        const std::int64_t from = chosen[i].first;
        std::int64_t to = from + chosen[i].second;
        for (++i; i < chosen.size() && chosen[i].first == to; ++i)
            to += chosen[i].second;
        _storage.copy_objectdata(from, to - from, out);
    }
    log_trace("send_objects sending end");
}

std::vector<obj_id> DBCache::readable(DBSession& session, const std::vector<obj_id>& ids)
{
    const std::uint64_t read = session.read_txid.load();
    session.looked_up.clear();
    std::vector<obj_id> unknown;
    std::vector<object_tx_details*> entries = read_oi(session, ids, false, &unknown);
    std::erase_if(entries, [&](const object_tx_details* e) {
        const txinfo* v = e->visible(read);
        return v == nullptr || v->location.deleted();
    });
    // In id order, an id given twice twice: once each.
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::unordered_set<obj_id, obj_id::hash_t> readable_ids;
    readable_ids.reserve(entries.size());
    for (const object_tx_details* e : entries)
        readable_ids.insert(e->id);
    std::vector<obj_id> kept;
    kept.reserve(entries.size());
    for (const obj_id& id : ids)
        if (readable_ids.erase(id) != 0)
            kept.push_back(id);
    session.looked_up = std::move(entries);
    return kept;
}

void DBCache::collect_referenced_obj_ids(DBSession& session, std::vector<obj_id>& ids)
{
    const std::uint64_t read = session.read_txid.load();
    // The entries of these very ids, when readable() just looked them up.
    std::vector<object_tx_details*> known = std::move(session.looked_up);
    session.looked_up.clear();
    const auto known_are = [&](const std::vector<obj_id>& asked) {
        if (known.size() != asked.size() || !std::is_sorted(asked.begin(), asked.end()))
            return false;
        for (std::size_t i = 0; i < asked.size(); ++i)
            if (known[i]->id != asked[i])
                return false;
        return true;
    };
    std::unordered_set<obj_id, obj_id::hash_t> seen;
    // A deleted object asked for by id is unknown to the reader; one only
    // referred to is left out of what is delivered, like a reference the
    // reader cannot follow.
    std::vector<obj_id> deleted;
    std::unordered_set<obj_id, obj_id::hash_t> gone;
    std::vector<obj_id> unknown;
    for (bool asked = true; !ids.empty(); asked = false) {
        // Only the ids asked for must be known: what they refer to may be
        // stored nowhere.
        std::vector<object_tx_details*> entries =
            asked ? (known_are(ids) ? std::move(known) : read_oi(session, ids))
                  : read_oi(session, ids, !session.reading.load(), &unknown);
        gone.insert(unknown.begin(), unknown.end());
        unknown.clear();
        std::vector<const txinfo*> versions;
        std::size_t total = 0;
        for (const object_tx_details* e : entries) {
            const txinfo* v = e->visible(read);
            if (v == nullptr) {
                if (Log::warning.active())
                    Log::warning(LogEntry("No tx vector: " + static_cast<std::string>(e->id)));
                if (!asked)
                    gone.insert(e->id);
                continue;
            }
            if (v->location.deleted()) {
                if (asked)
                    deleted.push_back(e->id);
                else
                    gone.insert(e->id);
                continue;
            }
            versions.push_back(v);
            total += v->location.refs.size();
        }
        if (!deleted.empty())
            throw exception_unknown_objects(deleted.begin(), deleted.end());
        if (asked && total == 0) {
            // Objects that refer to nothing (a select's batch of plain
            // records, often) are all there is: no set of what was seen.
            if (!std::is_sorted(ids.begin(), ids.end()))
                std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            // The entries come in id order, an id asked twice twice: once
            // each, they are the entries of the ids in their order.
            entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
            session.looked_up = std::move(entries);
            return;
        }
        seen.insert(ids.begin(), ids.end());
        ids.clear();
        ids.reserve(total);
        for (const txinfo* v : versions)
            for (const obj_id& r : v->location.refs)
                if (!seen.contains(r))
                    ids.push_back(r);
    }
    ids.clear();
    for (const obj_id& id : seen)
        if (!gone.contains(id))
            ids.push_back(id);
    std::sort(ids.begin(), ids.end());
}

void DBCache::all_objids(std::back_insert_iterator<std::vector<obj_id>> out) const
{
    _storage.all_objids(out);
    std::shared_lock l(_objects_lock);
    // An entry without a version is an object a writer is making, or one
    // whose commit was refused (a full disk): stored nowhere.
    for (const object_tx_details& e : _entries)
        if (!e.versions.empty())
            *out++ = e.id;
}

std::vector<object_tx_details*> DBCache::read_stored(DBSession& session, const std::vector<obj_id>& ids)
{
    std::vector<obj_id> gone;
    return read_oi(session, ids, false, &gone);
}

std::vector<obj_id> DBCache::ids_changed_after(DBSession& session, std::uint64_t txid)
{
    std::vector<obj_id> ids;
    {
        cache_read turn(*this, session);
        // The files' entries first: one taken out meanwhile has its entry
        // here already, with the number of the transaction that wrote its
        // record.
        _storage.ids_changed_after(txid, std::back_inserter(ids));
        const std::uint64_t read = session.read_txid.load();
        std::shared_lock l(_objects_lock);
        for (const object_tx_details& e : _entries) {
            const txinfo* v = e.visible(read);
            if (v && v->txid > txid)
                ids.push_back(e.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void DBCache::wait_snapshot(std::uint64_t txid)
{
    if (_snapshot_txid.load() < txid)
        raise_to(_snapshot_txid, _sequencer.wait_finished(txid));
}

// Reclamation

void DBCache::trim(object_tx_details& e, std::uint64_t limit)
{
    std::atomic<bool>& trimming = _trimming[obj_id::hash_t{}(e.id) % trim_flags].set;
    if (trimming.exchange(true))
        return;
    version_node* keep = e.versions.front();
    while (keep != nullptr && keep->value.txid > limit)
        keep = keep->next.load(std::memory_order_acquire);
    // Every snapshot in use is at least limit, so none reads past keep.
    version_node* tail = keep == nullptr ? nullptr : keep->next.exchange(nullptr);
    trimming = false;
    if (tail != nullptr)
        retire(tail);
}

void DBCache::resize_vectors(std::uint64_t limit)
{
    std::shared_lock l(_objects_lock);
    for (object_tx_details& e : _entries)
        trim(e, limit);
}

void DBCache::retire(version_node* chain)
{
    auto* r = new retired_nodes();
    r->chain = chain;
    r->epoch = _epoch.fetch_add(1);
    retired_nodes* h = _retired_versions.load();
    do {
        r->next = h;
    } while (!_retired_versions.compare_exchange_weak(h, r));
}

void DBCache::reclaim()
{
    retired_nodes* all = _retired_versions.exchange(nullptr);
    if (all == nullptr)
        return;
    std::uint64_t oldest = idle_txid;
    {
        std::shared_lock l(_sessions_lock);
        for (const DBSession* s : _sessions)
            oldest = std::min(oldest, s->store_epoch.load());
    }
    retired_nodes* kept = nullptr;
    retired_nodes* kept_last = nullptr;
    std::uint64_t freed = 0;
    for (retired_nodes* r = all; r != nullptr;) {
        retired_nodes* next = r->next;
        if (r->epoch < oldest) {
            for (version_node* n = r->chain; n != nullptr;) {
                version_node* after = n->next.load(std::memory_order_relaxed);
                delete n;
                ++freed;
                n = after;
            }
            for (version_node* n : r->nodes) {
                delete n;
                ++freed;
            }
            delete r;
        } else {
            r->next = nullptr;
            if (kept_last == nullptr)
                kept = r;
            else
                kept_last->next = r;
            kept_last = r;
        }
        r = next;
    }
    _versions_held -= freed;
    if (kept != nullptr) {
        retired_nodes* h = _retired_versions.load();
        do {
            kept_last->next = h;
        } while (!_retired_versions.compare_exchange_weak(h, kept));
    }
}

// Observers

void DBCache::add_observer(DBSession&, ObjectObserver* observer)
{
    for (auto* n = _observers.front(); n != nullptr; n = n->next.load())
        if (n->value == observer)
            return;
    ++_observer_count;
    _observers.push(new lockfree_list<ObjectObserver*>::node(observer));
}

void DBCache::remove_observer(DBSession&, ObjectObserver* observer)
{
    // Removals are rare: one at a time, so two never unlink neighbours at
    // once. A removed node stays allocated, with its link, for a notifier
    // that may stand on it, until the store closes.
    std::lock_guard l(_observer_removal);
    using node = lockfree_list<ObjectObserver*>::node;
    for (;;) {
        node* prev = nullptr;
        node* n = _observers.front();
        while (n != nullptr && n->value != observer) {
            prev = n;
            n = n->next.load();
        }
        if (n == nullptr)
            return;
        bool unlinked = false;
        if (prev == nullptr) {
            unlinked = _observers.pop_if(n);
        } else {
            node* expected = n;
            unlinked = prev->next.compare_exchange_strong(expected, n->next.load());
        }
        if (unlinked) {
            --_observer_count;
            _removed_observers.push_back(n);
        }
    }
}

void DBCache::notify_observers(const std::vector<object_tx_details*>& entries)
{
    if (_observers.empty())
        return;
    std::vector<ObjectObserver*> pending;
    pending.reserve(2 * _observer_count.load());
    for (auto* n = _observers.front(); n != nullptr; n = n->next.load())
        pending.push_back(n->value);
    std::vector<ObjectObserver*> tell;
    for (const object_tx_details* e : entries) {
        for (auto* n = e->observers.front(); n != nullptr && !pending.empty(); n = n->next.load()) {
            auto it = std::find(pending.begin(), pending.end(), n->value);
            if (it != pending.end()) {
                tell.push_back(*it);
                pending.erase(it);
            }
        }
        if (pending.empty())
            break;
    }
    for (ObjectObserver* o : tell)
        o->objects_changed();
}

} // namespace trel
