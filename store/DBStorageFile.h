#pragma once
// The two files of one database's object store: "store.tsf", to which every
// committed version of every object is appended as one binary object record,
// and "index.indx", to which every transaction appends one checksummed
// transaction record (tx_record.h). The class creates the files for a new
// database, reads the transaction index back when the database is opened
// (building the map from object id to the newest stored record), copies
// incoming records into the data file, writes transaction records, copies
// stored records out and reads their header data.
//
// It decides no positions: the object store reserves the byte ranges of
// each transaction in both files and hands them in, so any thread may read
// records and header data while transactions write their own ranges. The
// entry map has a lock of its own: the object store takes an object's entry
// out once it holds the object's version itself, so that no location is
// held twice.
//
// Files are created owner-only (0600) whatever the process's file-creation
// mask, since they hold every user's data, password hashes included.

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/rmm_wunbuf_file.h"
#include "platform/unbuffered_file.h"
#include "rfx/kmv_stream_pos.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/object_size.h"
#include "store/TransactionId.h"
#include "rfx/containers/fixed_vector.h"
#include "store/object_location.h"
#include "store/side_task.h"
#include "store/stored_locations.h"
#include "store/tx_log_scan.h"
#include "store/tx_record.h"
#include "srl/srl_id.h"

namespace trel {

class DBStorageFile {
public:
    static constexpr const char* data_file_name = "store.tsf";
    static constexpr const char* index_file_name = "index.indx";
    // The data file's map and the database's default size limit.
    static constexpr std::uint64_t default_capacity = 10'000'000'000ULL;
    // Piece size of copies out of the data file.
    static constexpr std::uint64_t copy_piece = 16'384;

    // The transaction-number file and tidying helpers (store/db_files.h).
    class TxIdFile;
    class db_rename;
    class db_remove;

    // Location of the newest stored record of an object, from the index.
    using inmem_entry = stored_locations::location;

    // What copying an incoming record gave.
    struct stored_record {
        fixed_vector<obj_id, unsigned long> refs;
        std::uint64_t ix_object = 0;
        std::uint64_t bytes = 0;
        srl_id srl;
        obj_version version;
        obj_id id;
    };

    // Header data of a stored record, with its location from the index.
    struct stored_meta {
        std::int16_t flags = 0;
        object_size ix_object;
        fixed_vector<obj_id, unsigned long> refs;
        object_size size;
        std::uint64_t pos = 0;
        srl_id srl;
        obj_version version;
    };

    // Creates a new database's empty files in dir, making dir (0700) when it
    // is missing. Never touches an existing database: an existing file, or
    // any failure, throws std::system_error and leaves behind nothing this
    // call made. The files and the directory entry are forced to the device.
    static void create(const directory& dir);

    // Opens both files in dir (an empty one is made when missing), maps the
    // data file with `capacity` bytes (at least its current size) and loads
    // the transaction index. The model is the serializer context of the
    // database. Throws std::runtime_error when a file cannot be opened. A
    // damaged index is cut back to the end of its valid log (tx_log_scan.h)
    // with a warning that names the offset; the database opens. Index space
    // that writers reserved and never wrote before a crash gets a void
    // record, forced before the constructor returns, so that no run of zero
    // items stays in the log.
    DBStorageFile(const directory& dir, object_model& model, std::uint64_t capacity = default_capacity);
    ~DBStorageFile();
    DBStorageFile(const DBStorageFile&) = delete;
    DBStorageFile& operator=(const DBStorageFile&) = delete;

    // Writes a whole transaction record at offset (start item first, end
    // item sealed by the caller). A count that does not match the items
    // throws exception_corrupt_index_file, a failed write std::system_error
    // with the system's error; does not force.
    void store_tx_index(std::uint64_t offset, const std::vector<index_item>& record);

    // Copies one record from in to the data file at pos, never past end.
    // consumed grows by every byte taken from in, also when the copy fails.
    // Throws exception_unexpected_stream_pos when the record would pass end,
    // and the serializer's errors for bad headers or failed reads and writes.
    stored_record store_objectdata(std::uint64_t pos, std::uint64_t end, std::istream& in,
                                   std::uint64_t& consumed);

    // Reads one record from in into buffer at [at, end) as store_objectdata
    // would write it to the data file: a commit can look at its records
    // before it reserves any space for them.
    stored_record receive_record(std::istream& in, std::uint64_t& consumed, char* buffer, std::uint64_t at,
                                 std::uint64_t end);
    // Writes n bytes at pos of the data file; false when a write fails,
    // with the system's error number in *error when one is given.
    bool write_data(std::uint64_t pos, const char* bytes, std::uint64_t n, int* error = nullptr);

    // Copies size bytes at pos of the data file to out in pieces of 16,384.
    // A failed read, or one that finds the end of the file, throws
    // exception_reading_file; what was written to out stays.
    void copy_objectdata(kmv_stream_pos pos, object_size size, std::ostream& out) const;

    // The entries: where the index, as loaded, puts the newest stored
    // record of each object the object store has not taken over yet.
    //
    // Header data of the object's newest stored record; empty when there is
    // no entry for the object.
    std::optional<stored_meta> load_object_meta_data(const obj_id& id) const;
    // The same for an entry already looked up.
    stored_meta load_object_meta_data(const inmem_entry& e) const;
    // Position and size of that record; 0 and 0 when there is no entry.
    trel::object_location object_location(const obj_id& id) const;
    // The entry for id, or none.
    std::optional<inmem_entry> entry(const obj_id& id) const;
    // Takes the entries of ids out (the object store holds their versions
    // now); ids without one are passed over. Gives memory back once half
    // the entries loaded are taken.
    void take_entries(const std::vector<obj_id>& ids);
    // Appends the id of every entry, deleted objects included.
    void all_objids(std::back_insert_iterator<std::vector<obj_id>> out) const;
    // Appends, in no particular order, the id of every entry whose record
    // was written by a transaction after txid (deleted objects included):
    // what indices saved at txid have to take in again.
    void ids_changed_after(std::uint64_t txid, std::back_insert_iterator<std::vector<obj_id>> out) const;
    std::size_t entry_count() const;
    // Bytes the entries hold.
    std::size_t entry_bytes() const;

    // The body offset of the record at pos (the signed 64-bit value at its
    // byte 28), read from the file; a read that fails or finds the end of
    // the file throws exception_reading_file.
    std::int64_t body_offset(std::uint64_t pos) const;

    // Forces the data file, or the index file, to the device.
    void sync_data();
    void sync_index();
    // Forces both at the same time (the data file only when it was written
    // since its last force began). One caller at a time.
    void sync_both();

    // Read once, right after construction, by the object store.
    std::uint64_t max_txid() const { return _max_txid.load(); }
    std::uint64_t data_end() const { return _data_end.load(); }
    std::uint64_t index_end() const { return _index_end.load(); }
    TransactionId next_txid() const { return _next_txid; }

    // The map of the data file: byte p of a stored record at data() + p.
    const char* data() const { return _data_file.base(); }
    std::uint64_t capacity() const { return _data_file.mapped_size(); }
    const std::string& base_dir() const { return _base_dir; }
    filepath data_path() const { return _data_file.path(); }
    filepath index_path() const { return _index_file.path(); }

    // Read calls the last load made (for the opening benchmark).
    std::uint64_t load_reads() const { return _load_reads; }
    // Runs of unwritten index space the last load found and made void.
    std::uint64_t zero_runs_filled() const { return _zero_runs_filled; }
    // Records whose data the last load checked against their digest.
    std::uint64_t data_checked() const { return _data_checked; }
    // Transactions whose data the last load wrote back from their records.
    std::uint64_t data_restored() const { return _data_restored; }
    // Bytes each file holds, records and the zeros written ahead of them.
    std::uint64_t data_room() const { return _data_room.load(); }
    std::uint64_t index_room() const { return _index_room.load(); }

private:
    // Rebuilds the entries, positions and numbers from both files; cuts the
    // index at the end of the valid log.
    void load_tx_index();
    // One record from in, its bytes handed to put(bytes, length, position)
    // for positions in [pos, end); put answers 0, or the error number of a
    // failed write, which the write failure then names.
    stored_record copy_record(std::istream& in, std::uint64_t& consumed, std::uint64_t pos, std::uint64_t end,
                              const std::function<int(const char*, std::uint64_t, std::uint64_t)>& put);
    // Writes void records over the runs and forces the index file.
    void fill_zero_runs(const std::vector<tx_log_scan::zero_run>& runs);
    // Makes the file hold at least end bytes: when it holds fewer, zeros up
    // to end or a step further (never past limit, and cut to a multiple of
    // align unless that is below end), forced. Throws std::system_error
    // (with the failed write's error number) when a write fails.
    template <class File>
    void make_room(File& file, std::atomic<std::uint64_t>& room, std::uint64_t end, std::uint64_t step,
                   std::uint64_t limit, std::uint64_t align);
    static std::uint64_t data_step(std::uint64_t end);
    static std::uint64_t index_step(std::uint64_t end);

    rmm_wunbuf_file _data_file;
    unbuffered_file _index_file;
    mutable std::shared_mutex _entries_lock;
    stored_locations _entries;
    std::atomic<std::uint64_t> _max_txid{0};
    std::atomic<std::uint64_t> _data_end{0};
    std::atomic<std::uint64_t> _index_end{0};
    std::string _base_dir;
    TransactionId _next_txid;
    std::int64_t _object_pos = 0;
    std::int64_t _index_pos = 0;
    std::uint64_t _load_reads = 0;
    std::uint64_t _zero_runs_filled = 0;
    std::uint64_t _data_checked = 0;
    std::uint64_t _data_restored = 0;
    std::atomic<std::uint64_t> _data_room{0};
    std::atomic<std::uint64_t> _index_room{0};
    std::mutex _growing;
    std::atomic<std::uint64_t> _data_writes{0};
    std::uint64_t _data_writes_forced = 0;
    side_task _beside;
};

} // namespace trel
