#include "store/DBStorageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "platform/file_io.h"
#include "store/ObjectInfo.h"
#include "store/open_stop.h"
#include "store/tx_log_scan.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/srl_bin_stored.h"
#include "srl/srl_exceptions.h"
#include "srl/object_meta.h"

namespace trel {

namespace {

std::system_error file_error(int error, const std::string& what, const std::string& path)
{
    return std::system_error(error, std::system_category(), what + " '" + path + "'");
}

// Opens path read-write, creating it owner-only when missing. exclusive:
// an existing file is a failure. Answers whether the file was made here.
bool private_file(const std::string& path, bool exclusive)
{
    file_io& io = file_io::current();
    int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = io.open(path.c_str(), flags, 0600);
    bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST && !exclusive) {
        fd = io.open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        made = false;
    }
    if (fd < 0)
        throw file_error(errno, "cannot create database file", path);
    // The creation mask may have taken more away, never less: set it outright.
    if (made && ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        io.close(fd);
        throw file_error(error, "cannot set the mode of database file", path);
    }
    if (made && io.fdatasync(fd) != 0) {
        const int error = errno;
        io.close(fd);
        throw file_error(error, "cannot force database file", path);
    }
    io.close(fd);
    return made;
}

std::uint64_t file_size(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw file_error(errno, "cannot examine database file", path);
    return std::uint64_t(st.st_size);
}

// Makes both files when missing and answers the data file's map length.
std::uint64_t prepare_files(const directory& dir, std::uint64_t capacity)
{
    const std::string data = filepath(dir, DBStorageFile::data_file_name).str();
    const std::string index = filepath(dir, DBStorageFile::index_file_name).str();
    // Both files are made, whichever of them was missing.
    const bool made_data = private_file(data, false);
    const bool made_index = private_file(index, false);
    const bool made = made_data || made_index;
    if (made)
        dir.sync();
    return std::max(capacity, file_size(data));
}

void info(const std::string& text)
{
    if (Log::info.active())
        Log::info(LogEntry(text));
}

std::int64_t pread_all(const rmm_wunbuf_file& f, char* buffer, std::uint64_t n, std::uint64_t pos)
{
    std::uint64_t got = 0;
    while (got < n) {
        const std::int64_t r = f.pread(buffer + got, std::streamsize(n - got), std::streampos(std::streamoff(pos + got)));
        if (r <= 0)
            return got > 0 ? std::int64_t(got) : r;
        got += std::uint64_t(r);
    }
    return std::int64_t(got);
}

} // namespace

void DBStorageFile::create(const directory& dir)
{
    bool made_dir = false;
    if (!dir.exists()) {
        if (::mkdir(dir.c_str(), 0700) != 0)
            throw file_error(errno, "cannot create database directory", dir.str());
        made_dir = true;
        if (::chmod(dir.c_str(), 0700) != 0) {
            const int error = errno;
            ::rmdir(dir.c_str());
            throw file_error(error, "cannot set the mode of database directory", dir.str());
        }
    }
    const std::string data = filepath(dir, data_file_name).str();
    const std::string index = filepath(dir, index_file_name).str();
    bool made_data = false;
    try {
        made_data = private_file(data, true);
        private_file(index, true);
        dir.sync();
        if (made_dir)
            dir.parent().sync();
    } catch (...) {
        if (made_data)
            file_io::current().unlink(data.c_str());
        if (made_dir)
            ::rmdir(dir.c_str());
        throw;
    }
}

DBStorageFile::DBStorageFile(const directory& dir, object_model&, std::uint64_t capacity)
    : _data_file(dir, filepath(data_file_name), prepare_files(dir, capacity)),
      _index_file(dir, filepath(index_file_name)), _base_dir(dir.str())
{
    // The store's own record class has its serializer registered with the
    // database's records.
    srl_bin_reg::instance().get_srl(ObjectInfo::kmv_class);
    load_tx_index();
    info("DBStorage: base dir       = " + _base_dir);
    info(fmt::format("DBStorage: index pos      = {}", _index_pos));
    info(fmt::format("DBStorage: object pos     = {}", _object_pos));
}

DBStorageFile::~DBStorageFile() = default;

void DBStorageFile::load_tx_index()
{
    _entries.clear();
    _next_txid = 0;
    const std::uint64_t size = std::uint64_t(static_cast<std::streamoff>(_index_file.size()));
    const std::uint64_t data_size = std::uint64_t(static_cast<std::streamoff>(_data_file.size()));
    _index_pos = std::int64_t(size);
    _index_end = size;
    _index_room = size;
    _data_room = data_size;
    // The data file may hold preallocated zeros behind its records: the
    // records the index names tell where its data ends.
    std::uint64_t data_end = 0;
    if (size == 0) {
        _object_pos = 0;
        _data_end = 0;
        info("index empty! Has 0 entries.");
        return;
    }

    tx_log_scan scan;
    const auto read = [this](char* buffer, std::uint64_t n, std::uint64_t pos) -> std::int64_t {
        return _index_file.pread(buffer, std::streamsize(n), std::streampos(std::streamoff(pos)));
    };
    std::uint64_t data_held = data_size;
    const auto check = [this, &data_held](std::uint64_t pos, std::uint64_t n, std::uint64_t digest,
                                          const char* copy) {
        if (pos <= data_held && n <= data_held - pos && tx_record::data_digest(_data_file.base() + pos, n) == digest)
            return true;
        // The data never reached the device; the record's copy did.
        if (copy == nullptr || n > capacity() || pos > capacity() - n || tx_record::data_digest(copy, n) != digest)
            return false;
        for (std::uint64_t done = 0; done < n;) {
            const std::int64_t r = _data_file.pwrite(copy + done, std::streamsize(n - done),
                                                     std::streampos(std::streamoff(pos + done)));
            if (r <= 0)
                throw std::system_error(r < 0 ? errno : EIO, std::generic_category(),
                                        fmt::format("Cannot write the data of a transaction back at {}", pos + done));
            done += std::uint64_t(r);
        }
        data_held = std::max(data_held, pos + n);
        ++_data_restored;
        return true;
    };
    const bool trace = Log::trace.active();
    // Nothing is written before the whole log was read: a stop meanwhile
    // leaves the files as they were.
    std::uint64_t since_check = 0;
    scan.run(
        read, size,
        [&](const index_item* items, std::uint64_t n) {
            since_check += n + 1;
            if (since_check >= 16384) {
                since_check = 0;
                store_open_stop::check();
            }
            for (std::uint64_t i = 1; i <= n; ++i) {
                const index_item& it = items[i];
                if (trace)
                    Log::trace(LogEntry(fmt::format("Reading index, tx_id: {}, entry_ix: {}, obj_id: {:016x}, pos: "
                                                    "{}, sz: {}",
                                                    it.txid, i, it.id, it.pos, it.size)));
                _entries.put(obj_id(it.id), {std::uint64_t(it.pos), it.size, it.ix_object, it.txid, it.flags});
                data_end = std::max(data_end, std::uint64_t(it.pos) + std::uint64_t(it.size));
            }
        },
        check);
    _entries.shrink();
    _load_reads = scan.reads;
    _data_checked = scan.data_checked;
    _max_txid = scan.max_txid;
    if (scan.max_txid > 0)
        _next_txid = scan.max_txid + 1;
    _object_pos = std::int64_t(data_end);
    _data_end = data_end;
    _data_room = data_held;
    if (_data_restored > 0 && Log::warning.active())
        Log::warning(LogEntry(fmt::format("Reading index: the data of {} transactions was written back from their "
                                          "records.",
                                          _data_restored)));

    // New records are appended where the valid log ends. Zeros behind it
    // are room made ahead of time (or reserved and never written) and stay;
    // whatever else follows it could never be read back behind new
    // records, so it goes.
    _index_pos = std::int64_t(scan.valid_end);
    _index_end = scan.valid_end;
    if (!scan.problem.empty()) {
        // The fault may lie behind unwritten space (a growth the process
        // did not finish); the cut is at the end of the valid log all the
        // same, and that is the offset an operator needs.
        if (Log::warning.active() && scan.bad_offset == scan.valid_end)
            Log::warning(LogEntry(fmt::format("{} Offset: {}; the index is cut there, {} bytes dropped.",
                                              scan.problem, scan.valid_end, size - scan.valid_end)));
        else if (Log::warning.active())
            Log::warning(LogEntry(fmt::format("{} Found at offset {}, behind {} bytes of unwritten space; the index "
                                              "is cut at offset {}, {} bytes dropped.",
                                              scan.problem, scan.bad_offset, scan.bad_offset - scan.valid_end,
                                              scan.valid_end, size - scan.valid_end)));
        if (file_io::current().truncate(_index_file.path().c_str(), off_t(scan.valid_end)) != 0)
            throw std::system_error(errno, std::generic_category(),
                                    fmt::format("Cannot cut the index at {}", scan.valid_end));
        _index_file.sync();
        _index_room = scan.valid_end;
    }
    _zero_runs_filled = scan.zero_runs.size();
    if (!scan.zero_runs.empty())
        fill_zero_runs(scan.zero_runs);
    // New records name every loaded one as durable (their durable mark), so
    // what a killed process left unforced is forced before anything is added.
    _data_file.sync();
    _index_file.sync();
    info(fmt::format("index loaded. Has {} entries.", _entries.size()));
}

void DBStorageFile::fill_zero_runs(const std::vector<tx_log_scan::zero_run>& runs)
{
    // Space reserved by transactions that never wrote their record: a void
    // record over each run, so that the log holds no hole for any reader.
    // Number 0 says no transaction of the database wrote it.
    constexpr std::uint64_t most = tx_record::bytes_of(tx_record::max_objects);
    for (const tx_log_scan::zero_run& run : runs) {
        if (Log::warning.active())
            Log::warning(LogEntry(fmt::format("Reading index: {} bytes at offset {} were reserved and never "
                                              "written; a void record now fills them.",
                                              run.bytes, run.offset)));
        for (std::uint64_t at = run.offset, left = run.bytes; left > 0;) {
            std::uint64_t take = std::min(left, most);
            // Never leave a rest smaller than a record of no objects.
            if (left - take > 0 && left - take < tx_record::bytes_of(0))
                take -= tx_record::bytes_of(0);
            store_tx_index(at, tx_record::make_void(0, take / tx_record::item_size - 2));
            at += take;
            left -= take;
        }
    }
    _index_file.sync();
}

void DBStorageFile::store_tx_index(std::uint64_t offset, const std::vector<index_item>& record)
{
    if (Log::trace.active())
        Log::trace(LogEntry(fmt::format("Store tx index: {} records", record.size())));
    const std::uint64_t txid = record.empty() ? 0 : record[0].txid;
    const std::uint64_t count = record.empty() ? 0 : record[0].id;
    if (record.empty() || count + 2 > record.size() ||
        count + 2 + tx_record::copy_bytes(record.data(), count) / tx_record::item_size != record.size()) {
        const std::string text = fmt::format(
            "Error writing index, object count does not match vector size. Tx id: {}, object count: {}, vector size: "
            "{} (vector size should be object count + 2)",
            txid, count, record.size());
        if (Log::error.active())
            Log::error(LogEntry(text));
        throw exception_corrupt_index_file(text);
    }
    const char* bytes = reinterpret_cast<const char*>(record.data());
    const std::uint64_t total = record.size() * tx_record::item_size;
    // A full disk or a file past its size limit is no damage to the index:
    // the system's words for it reach the caller.
    try {
        make_room(_index_file, _index_room, offset + total, index_step(offset + total), UINT64_MAX,
                  tx_record::item_size);
    } catch (const std::system_error& e) {
        if (Log::error.active())
            Log::error(LogEntry(e.what()));
        throw exception_database_limits_exceeded(
            fmt::format("The database cannot grow: its transaction index cannot take the record of transaction {} "
                        "at {}: {}; the commit is refused",
                        txid, offset, e.code().message()));
    } catch (const std::runtime_error& e) {
        if (Log::error.active())
            Log::error(LogEntry(e.what()));
        throw;
    }
    std::uint64_t done = 0;
    while (done < total) {
        const std::int64_t r = _index_file.pwrite(bytes + done, std::streamsize(total - done),
                                                  std::streampos(std::streamoff(offset + done)));
        if (r <= 0) {
            // A write that makes no progress fails like one that errs: it
            // would otherwise be retried for ever.
            const int error = r < 0 ? errno : EIO;
            std::system_error failed(error, std::generic_category(),
                                     fmt::format("Cannot write the transaction index of transaction {} at {}", txid,
                                                 offset + done));
            if (Log::error.active())
                Log::error(LogEntry(failed.what()));
            throw exception_database_limits_exceeded(
                fmt::format("The database cannot grow: its transaction index cannot take the record of transaction "
                            "{} at {}: {}; the commit is refused",
                            txid, offset + done, std::strerror(error)));
        }
        done += std::uint64_t(r);
    }
}

DBStorageFile::stored_record DBStorageFile::store_objectdata(std::uint64_t pos, std::uint64_t end, std::istream& in,
                                                             std::uint64_t& consumed)
{
    return copy_record(in, consumed, pos, end, [this](const char* buffer, std::uint64_t length, std::uint64_t at) {
        int error = 0;
        return write_data(at, buffer, length, &error) ? 0 : (error != 0 ? error : EIO);
    });
}

DBStorageFile::stored_record DBStorageFile::receive_record(std::istream& in, std::uint64_t& consumed, char* buffer,
                                                           std::uint64_t at, std::uint64_t end)
{
    return copy_record(in, consumed, at, end, [buffer](const char* bytes, std::uint64_t length, std::uint64_t to) {
        std::memcpy(buffer + to, bytes, length);
        return 0;
    });
}

bool DBStorageFile::write_data(std::uint64_t pos, const char* bytes, std::uint64_t n, int* error)
{
    try {
        make_room(_data_file, _data_room, pos + n, data_step(pos + n), capacity(), 4096);
    } catch (const std::system_error& e) {
        if (Log::error.active())
            Log::error(LogEntry(e.what()));
        if (error)
            *error = e.code().value();
        return false;
    } catch (const std::exception& e) {
        if (Log::error.active())
            Log::error(LogEntry(e.what()));
        return false;
    }
    std::uint64_t done = 0;
    while (done < n) {
        const std::int64_t r =
            _data_file.pwrite(bytes + done, std::streamsize(n - done), std::streampos(std::streamoff(pos + done)));
        if (r <= 0) {
            if (error)
                *error = r < 0 ? errno : EIO;
            return false;
        }
        done += std::uint64_t(r);
    }
    _data_writes.fetch_add(1);
    return true;
}

DBStorageFile::stored_record
DBStorageFile::copy_record(std::istream& in, std::uint64_t& consumed, std::uint64_t pos, std::uint64_t end,
                           const std::function<int(const char*, std::uint64_t, std::uint64_t)>& put)
{
    std::uint64_t written = 0;
    int failure = 0;
    const auto read = [&in, &consumed](char* buffer, unsigned long length, unsigned long) -> long {
        in.read(buffer, std::streamsize(length));
        const std::streamsize got = in.gcount();
        consumed += std::uint64_t(got);
        return long(got);
    };
    const auto write = [&put, end, &written, &failure](const char* buffer, unsigned long length,
                                                        unsigned long at) -> long {
        if (end < at + length)
            throw exception_unexpected_stream_pos(long(end), long(at + length));
        written += length;
        failure = put(buffer, length, at);
        return failure == 0 ? long(length) : -1;
    };
    stored_record rec;
    object_meta meta;
    try {
        srl_bin_stored::copy_object(0, read, pos, write, &rec.refs, meta, false);
    } catch (const exception_write_failed& e) {
        // The system's words for the failure (a full disk, a file past its
        // size limit) go to the caller, not only to the log.
        if (failure == 0)
            throw;
        throw exception_database_limits_exceeded(fmt::format(
            "The database cannot grow: writing the commit's records failed: {}; the commit is refused ({})",
            std::strerror(failure), e.what()));
    }
    rec.ix_object = std::uint64_t(meta.ix_object().value());
    rec.bytes = written;
    rec.srl = meta.serializer_id();
    rec.version = meta.version();
    rec.id = meta.id();
    if (Log::trace.active())
        Log::trace(LogEntry(fmt::format("  read {} {} bytes, expected {}: {}", rec.id, written,
                                        meta.total_size().value(),
                                        std::int64_t(written) == meta.total_size().value() ? "OK!"
                                                                                           : "WRONG!!!    <---")));
    return rec;
}

void DBStorageFile::copy_objectdata(kmv_stream_pos pos, object_size size, std::ostream& out) const
{
    char piece[copy_piece];
    std::int64_t at = pos.value();
    std::int64_t remainder = size.value();
    while (remainder > 0) {
        const std::int64_t want = std::min<std::int64_t>(remainder, std::int64_t(copy_piece));
        std::int64_t got = 0;
        while (got < want) {
            const std::int64_t r = _data_file.pread(piece + got, std::streamsize(want - got),
                                                    std::streampos(std::streamoff(at)));
            if (r <= 0) {
                // The end of the file before the record's end ends the copy
                // as a failed read does.
                const int error = r < 0 ? errno : 0;
                throw exception_reading_file(_data_file.path(), at, size.value(), remainder - got, error,
                                             r < 0 ? std::strerror(error) : "end of file");
            }
            got += r;
            at += r;
        }
        out.write(piece, std::streamsize(want));
        remainder -= want;
    }
}

std::optional<DBStorageFile::stored_meta> DBStorageFile::load_object_meta_data(const obj_id& id) const
{
    const std::optional<inmem_entry> e = entry(id);
    if (!e)
        return std::nullopt;
    return load_object_meta_data(*e);
}

DBStorageFile::stored_meta DBStorageFile::load_object_meta_data(const inmem_entry& e) const
{
    const auto read = [this](char* buffer, unsigned long length, unsigned long at) -> long {
        return long(pread_all(_data_file, buffer, length, at));
    };
    stored_meta m;
    object_meta meta;
    srl_bin_stored::read_meta_data(e.pos, std::uint64_t(e.ix_object.value()), read, &m.refs, meta);
    m.flags = e.flags;
    m.ix_object = e.ix_object;
    m.size = e.size;
    m.pos = e.pos;
    m.srl = meta.serializer_id();
    m.version = meta.version();
    return m;
}

trel::object_location DBStorageFile::object_location(const obj_id& id) const
{
    trel::object_location loc;
    if (const std::optional<inmem_entry> e = entry(id)) {
        loc.pos = std::int64_t(e->pos);
        loc.size = e->size;
    }
    return loc;
}

std::optional<DBStorageFile::inmem_entry> DBStorageFile::entry(const obj_id& id) const
{
    std::shared_lock l(_entries_lock);
    return _entries.find(id);
}

void DBStorageFile::take_entries(const std::vector<obj_id>& ids)
{
    std::unique_lock l(_entries_lock);
    for (const obj_id& id : ids)
        _entries.take(id);
    if (_entries.compact_due())
        _entries.compact();
}

void DBStorageFile::all_objids(std::back_insert_iterator<std::vector<obj_id>> out) const
{
    std::shared_lock l(_entries_lock);
    _entries.for_each([&out](const obj_id& id, const inmem_entry&) { *out++ = id; });
}

void DBStorageFile::ids_changed_after(std::uint64_t txid, std::back_insert_iterator<std::vector<obj_id>> out) const
{
    std::shared_lock l(_entries_lock);
    _entries.for_each([&out, txid](const obj_id& id, const inmem_entry& e) {
        if (e.txid > txid)
            *out++ = id;
    });
}

std::size_t DBStorageFile::entry_count() const
{
    std::shared_lock l(_entries_lock);
    return _entries.size();
}

std::size_t DBStorageFile::entry_bytes() const
{
    std::shared_lock l(_entries_lock);
    return _entries.bytes_held();
}

std::int64_t DBStorageFile::body_offset(std::uint64_t pos) const
{
    constexpr std::uint64_t at = 28;
    char bytes[8];
    const std::int64_t got = pread_all(_data_file, bytes, sizeof bytes, pos + at);
    if (got != std::int64_t(sizeof bytes)) {
        const int error = got < 0 ? errno : 0;
        throw exception_reading_file(_data_file.path(), std::int64_t(pos + at), std::int64_t(sizeof bytes),
                                     std::int64_t(sizeof bytes) - std::max<std::int64_t>(got, 0), error,
                                     got < 0 ? std::strerror(error) : "end of file");
    }
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return std::int64_t(v);
}

void DBStorageFile::sync_data() { _data_file.sync(); }

void DBStorageFile::sync_index() { _index_file.sync(); }

void DBStorageFile::sync_both()
{
    // One forcer at a time (the caller's rule); the data file is forced
    // only when a write was done since its last force began.
    const std::uint64_t writes = _data_writes.load();
    if (writes == _data_writes_forced) {
        _index_file.sync();
        return;
    }
    _beside.run_beside([this] { _data_file.sync(); }, [this] { _index_file.sync(); });
    _data_writes_forced = writes;
}

std::uint64_t DBStorageFile::data_step(std::uint64_t end)
{
    return std::clamp<std::uint64_t>(end / 8, std::uint64_t(1) << 20, std::uint64_t(64) << 20);
}

std::uint64_t DBStorageFile::index_step(std::uint64_t end)
{
    return std::clamp<std::uint64_t>(end / 8, std::uint64_t(256) << 10, std::uint64_t(16) << 20);
}

template <class File>
void DBStorageFile::make_room(File& file, std::atomic<std::uint64_t>& room, std::uint64_t end, std::uint64_t step,
                              std::uint64_t limit, std::uint64_t align)
{
    if (end <= room.load())
        return;
    std::lock_guard l(_growing);
    const std::uint64_t from = room.load();
    if (end <= from)
        return;
    // Zeros written and forced ahead of the writers: a force after a write
    // into them then has no file length or block allocation to record.
    // Nobody writes in [from, target) before this returns.
    // The index file grows by whole items: zeros to its end are then whole
    // zero items, which loading passes over.
    std::uint64_t target = std::max(end, std::min(limit, from + step));
    target = std::max(end, target - target % align);
    // Space far behind `end` belongs to another writer that has not written
    // it yet (a large commit still reading its data from its client): it
    // writes that space itself, and zeros over all of it would hold every
    // writer behind it for as long. That gap stays a hole.
    const std::uint64_t fill_from = end - from > step ? end : from;
    static const std::vector<char> zeros(std::size_t(1) << 20, '\0');
    for (std::uint64_t at = fill_from; at < target;) {
        const std::uint64_t n = std::min<std::uint64_t>(zeros.size(), target - at);
        const std::int64_t r =
            file.pwrite(zeros.data(), std::streamsize(n), std::streampos(std::streamoff(at)));
        if (r <= 0) {
            const int error = r < 0 ? errno : EIO;
            throw std::system_error(error, std::generic_category(),
                                    fmt::format("Cannot make room in '{}' at {}", file.path().str(), at));
        }
        at += std::uint64_t(r);
    }
    file.sync();
    room = target;
}

} // namespace trel
