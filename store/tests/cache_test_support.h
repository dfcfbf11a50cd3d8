#pragma once
// A database opened by the object store for tests: commit streams built
// from records made by hand, sessions, and a database object whose index
// upkeep can be made to fail.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/ObjectDB.h"
#include "rfx/objects/default_object_model.h"
#include "store/LockFreeIndex.h"
#include "store/tests/store_test_support.h"

namespace trel::testkit {

class test_db : public ObjectDB {
public:
    void update_indices(unsigned long txid, const std::vector<object_tx_details*>& entries) override
    {
        updates.fetch_add(1);
        last_count = entries.size();
        if (on_update)
            on_update(txid, entries);
        if (fail_updates)
            throw std::runtime_error("index upkeep failed on purpose, tx " + std::to_string(txid));
    }
    // Commits of a thread that set passed_over are left out of upkeep.
    bool passes_over_this_thread() const override { return passed_over; }
    static inline thread_local bool passed_over = false;
    // Called by every update (set before the commits start).
    std::function<void(unsigned long, const std::vector<object_tx_details*>&)> on_update;
    void indices_erase(unsigned long, const std::vector<object_tx_details*>&) override
    {
        erases.fetch_add(1);
        if (fail_erases)
            throw std::runtime_error("index removal failed on purpose");
    }
    std::atomic<bool> fail_updates{false};
    std::atomic<bool> fail_erases{false};
    std::atomic<int> updates{0};
    std::atomic<int> erases{0};
    std::atomic<std::size_t> last_count{0};
};

// One object record: id, version, referred ids and an 8-byte value as body.
inline std::string record_of(std::uint64_t id, std::int32_t version, std::int64_t value,
                             std::vector<std::uint64_t> refs = {})
{
    stored_record_parts p;
    p.id = id;
    p.version = version;
    p.ids = std::move(refs);
    p.body = 8;
    std::string r = stored_record_bytes(p);
    stored_put(r, std::size_t(96 + 8 * p.ids.size()), std::uint64_t(value));
    return r;
}

// The library header ("LIB", version 0, count, total) and the records.
constexpr std::int64_t as_counted = INT64_MIN;

inline std::string library_of(const std::vector<std::string>& records, std::int64_t count = as_counted,
                              std::int64_t total = as_counted)
{
    std::int64_t bytes = 0;
    for (const std::string& r : records)
        bytes += std::int64_t(r.size());
    std::string h(20, '\0');
    h.replace(0, 3, "LIB");
    stored_put(h, 4, std::uint64_t(count == as_counted ? std::int64_t(records.size()) : count));
    stored_put(h, 12, std::uint64_t(total == as_counted ? bytes : total));
    for (const std::string& r : records)
        h += r;
    return h;
}

// Records read back from a reply: id, version, value.
struct sent_record {
    std::uint64_t id;
    std::int32_t version;
    std::int64_t value;
    std::string bytes;
};

inline std::vector<sent_record> parse_records(const std::string& bytes)
{
    std::vector<sent_record> out;
    std::size_t at = 0;
    auto u64 = [&](std::size_t p) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[p + std::size_t(i)]);
        return v;
    };
    while (at + 100 <= bytes.size()) {
        const std::size_t total = u64(at + 12);
        const std::size_t body = u64(at + 28);
        if (total < 100 || at + total > bytes.size())
            throw std::runtime_error("bad record in reply");
        out.push_back({u64(at + 76), std::int32_t(std::uint32_t(u64(at + 84))), std::int64_t(u64(at + body)),
                       bytes.substr(at, total)});
        at += total;
    }
    return out;
}

// A session registered with a cache for as long as it lives (the cache held
// by the owner may be replaced by a reopen meanwhile).
class session_in {
public:
    explicit session_in(std::unique_ptr<DBCache>& c) : _c(c) { _c->insert_session(s); }
    ~session_in()
    {
        if (_c)
            _c->erase_session(s);
    }
    DBSession s;

private:
    std::unique_ptr<DBCache>& _c;
};

inline std::vector<obj_id> ids_of(const std::vector<std::uint64_t>& v)
{
    std::vector<obj_id> out;
    for (std::uint64_t x : v)
        out.emplace_back(x);
    return out;
}

// One whole commit on its own stream; rethrows the commit's failure.
inline void commit_records(DBCache& cache, DBSession& s, const std::vector<std::uint64_t>& ids,
                           const std::vector<std::string>& records)
{
    std::istringstream in(library_of(records));
    try {
        cache.writer_entry(s, in, true);
        cache.commit(s, ids_of(ids), in);
    } catch (...) {
        cache.writer_exit(s);
        throw;
    }
    cache.writer_exit(s);
}

inline void erase_ids(DBCache& cache, DBSession& s, const std::vector<std::uint64_t>& ids)
{
    std::istringstream none;
    cache.writer_entry(s, none, false);
    try {
        cache.erase(s, ids_of(ids));
    } catch (...) {
        cache.writer_exit(s);
        throw;
    }
    cache.writer_exit(s);
}

inline std::vector<sent_record> read_records(DBCache& cache, DBSession& s, const std::vector<std::uint64_t>& ids)
{
    cache.reader_entry(s);
    std::ostringstream out;
    try {
        cache.send_objects(s, ids_of(ids), out);
    } catch (...) {
        cache.reader_exit(s);
        throw;
    }
    cache.reader_exit(s);
    return parse_records(out.str());
}

// A database in a temporary directory, opened and reopened at will.
class store_fixture {
public:
    store_fixture() { DBStorageFile::create(dir.dir()); open(); }
    void open() { cache = std::make_unique<DBCache>(db, dir.dir(), model, 1 << 26); }
    void reopen()
    {
        cache.reset();
        open();
    }
    db_dir dir;
    test_db db;
    default_object_model model;
    std::unique_ptr<DBCache> cache;
};

} // namespace trel::testkit
