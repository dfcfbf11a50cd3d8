#pragma once
// Reading the transaction records of "index.indx" from the start. The valid
// log ends at the first record that fails its checks (a count larger than
// the bytes left, a record cut short, a checksum that does not match):
// what follows it cannot be trusted to start where that record's count says,
// so it is cut off rather than skipped over. Void records are passed over,
// and so are runs of whole zero items, which are index space reserved before
// a crash and never written: such a run is listed, so that the opener can
// write a void record over it, as long as a record that passes its checks
// follows it (a run at the end is no part of the valid log). A lone zero item
// is no reservation's space and ends the log like any damage. Counts are
// bounded by the bytes left before anything is allocated, and nothing is
// read outside [0, size).
//
// With a data check given, a record that carries a data digest and lies
// above the highest durable mark met so far is held back until a later
// mark covers it; those still held at the end have their data checked in
// file order, and the log ends at the first whose data does not match
// (tx_record.h) and the copy the record carries does not mend it. Records
// are handed to the visitor in file order either way.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/tx_record.h"

namespace trel {

struct tx_log_scan {
    // Reads n bytes at pos into buffer; answers the count read (n unless the
    // source failed or ended), negative on error.
    using reader = std::function<std::int64_t(char* buffer, std::uint64_t n, std::uint64_t pos)>;
    // Called with the start item, n object items and the end item of every
    // valid record, in file order.
    using visitor = std::function<void(const index_item* items, std::uint64_t n)>;
    // Answers whether the data bytes [pos, pos + n) have the digest, or
    // have been made to from copy (the record's copy of them; null when it
    // carries none).
    using data_checker =
        std::function<bool(std::uint64_t pos, std::uint64_t n, std::uint64_t digest, const char* copy)>;

    // Bytes read per system call while scanning.
    static constexpr std::uint64_t chunk = 1 << 20;

    // Results.
    std::uint64_t valid_end = 0;  // end of the last valid or void record
    std::uint64_t max_txid = 0;   // highest number of a valid or void record
    std::uint64_t records = 0;    // valid records applied
    std::uint64_t voids = 0;      // void records passed over
    std::uint64_t reads = 0;      // read calls made
    // Empty when the file ends with a valid record (or only unwritten space
    // follows); else why the log ends at bad_offset.
    std::string problem;
    std::uint64_t bad_offset = 0;
    // Unwritten space inside the valid log, in file order: each run is at
    // least two items, room for a void record.
    struct zero_run {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        bool operator==(const zero_run&) const = default;
    };
    std::vector<zero_run> zero_runs;
    // The highest durable mark of the records read, and the records whose
    // data was checked.
    std::uint64_t durable_mark = 0;
    std::uint64_t data_checked = 0;

    // check may be empty: no record's data is looked at.
    void run(const reader& read, std::uint64_t size, const visitor& apply, const data_checker& check = {});

private:
    // A valid record not yet handed on, with the results as they stood
    // before it.
    struct held_record {
        std::vector<index_item> items;
        std::vector<char> copy;
        bool needs_check = false;
        std::uint64_t offset = 0;
        std::uint64_t valid_end = 0;
        std::uint64_t max_txid = 0;
        std::uint64_t records = 0;
        std::uint64_t voids = 0;
        std::size_t zero_runs = 0;
    };
    void scan(const reader& read, std::uint64_t size, const visitor& apply, const data_checker& check);
    void take(std::vector<index_item>& items, const char* copy, std::uint64_t copy_bytes, std::uint64_t offset,
              const visitor& apply, const data_checker& check);
    void release_covered(const visitor& apply);
    void check_held(const visitor& apply, const data_checker& check);

    std::vector<held_record> _held;
    std::size_t _held_first = 0;
};

} // namespace trel
